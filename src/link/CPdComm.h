#pragma once

// The instrument link: the command language of the current meter spoken over
// the port (CSerialPort through CModem). One header; the implementation is
// split by concern:
//   CPdComm.cpp          send/acknowledge rules, wake and break, state, modes,
//                        rate detection, connect and disconnect
//   CPdCommStream.cpp    the on-line record stream reader thread
//   CPdCommQueries.cpp   identity, clock, battery, timing, rate change, starts,
//                        recorder format (also used after a head write)
//   CPdCommConfig.cpp    configuration record reads and writes
//   CPdCommRecorder.cpp  recorder: file table, file configurations, block
//                        reads with CRC, downloads
//   CPdCommRecording.cpp record-to-file of the on-line stream
//   CPdCommPlan.cpp      a deployment plan into the configuration (ApplyPlan)
// The firmware upgrade and the modem session are not built yet.
//
// Result convention: nonzero success, 0 failure (-1 for state and count
// queries). A failure keeps its text in LastMessage() and the number of its
// main reason in LastMessageId(); with show messages set (the default) the
// failing transaction also shows the text through the owner's CUiHost.
//
// Threads: the owner's thread runs every transaction. While the instrument
// streams, a reader thread frames, checks and decodes records; a transaction
// that needs the line suspends the reader for its duration.

#include "calibration/CCompassCalib.h"
#include "config/BcdClock.h"
#include "config/CPdConf.h"
#include "data/CCoordTrans.h"
#include "data/CCurrentData.h"
#include "data/CSensorData.h"
#include "link/CModem.h"
#include "link/InstrumentCodes.h"
#include "platform/CUiHost.h"
#include "platform/CalendarTime.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace rd {

// Numbers of the link's message texts (stable; shown beside the text).
namespace msg {
inline constexpr int kNone = 0;
inline constexpr int kAcknowledgeNotReceived = 2101;
inline constexpr int kUnknownState = 2102;
inline constexpr int kNotInMeasurementMode = 2103;
inline constexpr int kNotInCommandMode = 2104;
inline constexpr int kNotInCommandOrUpgradeMode = 2105;
inline constexpr int kInvalidDataHeader = 2106;
inline constexpr int kChecksumError = 2107;
inline constexpr int kFileNotFound = 2108;
inline constexpr int kNotInCommandOrMeasurementMode = 2109;
inline constexpr int kCommandFailed = 2110;
inline constexpr int kBreakFailed = 2111;
inline constexpr int kConfigurationCheckFailed = 2112;
inline constexpr int kInvalidOrCorruptedFile = 2113;
inline constexpr int kCouldNotConfigurePort = 2114;
inline constexpr int kUnableToDetectBaudRate = 2115;
inline constexpr int kUnableToEnterDataAcquisition = 2116;
inline constexpr int kAutoConnectionFailed = 2143;
inline constexpr int kCouldNotGetIdentification = 2144;
inline constexpr int kUnableToOpenPort = 2150;
inline constexpr int kConnectionCancelled = 2185;
inline constexpr int kConnectionFailed = 2306;
// Recorder access.
inline constexpr int kInvalidFatIndex = 2170;
inline constexpr int kUnableToWriteBuffer = 2171;
inline constexpr int kUnableToReadBuffer = 2172;
inline constexpr int kDataReadFailed = 2173;
inline constexpr int kCrcChecksumDiffers = 2174;
inline constexpr int kRetrievalCancelled = 2175;
inline constexpr int kRecorderDataReadFailed = 2176;
inline constexpr int kUnableToWriteDataFile = 2177;
} // namespace msg

// Command words: two letters, the first in the low byte (it goes first on the
// wire). A one-letter command has a zero high byte and sends one byte.
constexpr std::uint16_t CommandWord(char first, char second) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(first) |
                                      (static_cast<std::uint8_t>(second) << 8));
}
constexpr std::uint16_t CommandLetter(char letter) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(letter));
}

// Counters of the link's health, readable at any time (UI status, CLI).
struct LinkHealth {
    std::uint64_t checksumErrors = 0; // stream records dropped for their checksum
    std::uint64_t overflows = 0;      // stream chunks dropped as too large
    std::uint64_t retries = 0;        // further attempts the link made by itself
    std::uint64_t readErrors = 0;     // device read failures
    std::uint64_t crcErrors = 0;      // recorder blocks with a wrong CRC
    std::uint64_t recordsReceived = 0;
};

// Record-to-file outputs of the on-line stream. Called on the reader thread
// under the link's file lock; never both locks at once.
struct StreamRecordSink {
    // A good record as received, with the local time it arrived.
    std::function<void(std::span<const std::uint8_t> record, const CalendarTime& arrival)> append;
    std::function<void()> close;
};

// ---- Recorder: geometry, file table (FAT) and the download file ------------
namespace recorder {
// File data runs from here to the end of the flash, as a ring.
inline constexpr std::uint32_t kDataStart = 0x7000;
inline constexpr std::size_t kFatEntries = 31;
inline constexpr int kLastFatIndex = 30;
inline constexpr std::size_t kFatEntryBytes = 16;
inline constexpr std::size_t kFatBytes = 512;
inline constexpr std::size_t kFatChecksumOffset = 510; // after 255 words
inline constexpr std::uint16_t kFatChecksumXor = 0x21B7;
// Within a FAT entry.
inline constexpr std::size_t kEntryNameOffset = 0; // char[6], no terminator
inline constexpr std::size_t kEntryNameBytes = 6;
inline constexpr std::size_t kEntryFlagsOffset = 7;
inline constexpr std::size_t kEntryStartOffset = 8; // u32
inline constexpr std::size_t kEntryEndOffset = 12;  // u32; 0 marks a free entry
inline constexpr std::uint8_t kFlagWrapped = 0x01;  // shown as "W"
inline constexpr std::uint8_t kFlagOverwritten = 0x02;

// Blocks of the CRC read; ranges of one plain read command and its pieces.
inline constexpr std::uint32_t kCrcBlockBytes = 4096;
inline constexpr std::uint32_t kPlainCommandBytes = 0xC000;
inline constexpr std::uint32_t kPlainPieceBytes = 4096;
inline constexpr std::uint32_t kPlainAlignBytes = 1024;
inline constexpr int kBlockAttempts = 3;
// Bytes read from a file's start when looking for its first record.
inline constexpr std::uint32_t kFirstRecordSearchBytes = 1024;
inline constexpr std::uint32_t kPartAlignBytes = 1024;

// The download file: the configuration header, then the recorder bytes.
inline constexpr std::size_t kHeaderBytes = 784; // hardware, head, user
inline constexpr std::size_t kCommentChars = 60;
// User configuration word with the download marks.
inline constexpr std::uint16_t kMarkDownloaded = 0x0002;
inline constexpr std::uint16_t kMarkCrcChecked = 0x0001;
} // namespace recorder

struct FatEntry {
    std::string name; // up to 6 characters as stored
    std::uint8_t flags = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0; // 0: free entry

    bool InUse() const { return end != 0; }
    bool Wrapped() const { return (flags & recorder::kFlagWrapped) != 0; }
};

// The 16-bit sum of the FAT's 255 words XOR 0x21B7 (the value stored at 510).
std::uint16_t FatChecksum(std::span<const std::uint8_t> fat);
bool FatChecksumMatches(std::span<const std::uint8_t> fat);
// Entry `index` of a FAT image; an entry outside the span reads as free.
FatEntry FatEntryAt(std::span<const std::uint8_t> fat, std::size_t index);

// The counting walk over a FAT from the newest entry (30) down: which entries
// still hold data, with the start of a partly overwritten oldest file moved
// to the ring mark.
struct FatWalk {
    int counted = 0;
    int filesInUse = 0;                                    // index of the last used entry + 1
    std::uint8_t lastUsedFlags = 0;                        // flags of that entry
    std::array<FatEntry, recorder::kFatEntries> entries{}; // entries not taken are free
};
FatWalk WalkFat(std::span<const std::uint8_t> fat, bool includeUnchanged,
                std::uint32_t recorderBytes);

// Bytes a file holds: end - start, plus the ring (recorder size - data
// start) when that is negative, or when it is zero and the file has wrapped.
std::uint32_t RecorderFileBytes(const FatEntry& entry, std::uint32_t recorderBytes);
// The address `offset` bytes into a file, following the ring. A position
// exactly at the recorder's end stays there when it ends a range.
std::uint32_t RecorderAddressAt(const FatEntry& entry, std::uint32_t offset,
                                std::uint32_t recorderBytes, bool endOfRange);

// CRC-16, polynomial 0x1021, initial value 0, no reflection, no final XOR.
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes);

// A part size rounded down to a multiple of 1024 bytes, at least 1024.
std::uint32_t DownloadPartBytes(std::uint64_t requestedBytes);
// Parts of a split download: every part full but the last, none empty.
int DownloadPartCount(std::uint32_t fileBytes, std::uint32_t partBytes);
// The path of part k: "_k" before the file name's last ".", or appended when
// the name has no "." or only a leading one. Dots in folder names are left
// alone.
std::string DownloadPartPath(const std::string& path, int part);
// Sets the download marks in a user configuration image and reseals its
// checksum.
void SetDownloadMarks(std::span<std::uint8_t> userConfig, bool crcChecked);

// Where ReadRange puts the bytes: false ends the read (e.g. the disk is full).
using RangeSink = std::function<bool(std::span<const std::uint8_t>)>;

// ---- Recording the on-line stream to disk (CPdCommRecording.cpp) ----------
namespace recording {
// The binary file starts with the five configuration blocks as the link
// holds them: hardware, head, user, production and discharge.
inline constexpr std::size_t kHeaderBytes = 48 + 224 + 512 + 26 + 98; // 908
// The binary file is flushed to the disk at most this often.
inline constexpr std::uint32_t kFlushIntervalMs = 10000;
inline constexpr const char* kBinaryExtension = ".qrv";
inline constexpr const char* kAsciiExtension = ".tra";
// Appended to the base name when names are automatic: year, month, day,
// hour, minute without separators.
inline constexpr const char* kAutoNameFormat = "%Y%m%d%H%M";
} // namespace recording

struct RecordingOptions {
    bool binaryFormat = true;     // "BinaryFormat": base + ".qrv"
    bool asciiFormat = true;      // "AsciiFormat": base + ".tra"
    bool appendPerRecord = false; // switch fs: reopen the ".tra" for every record
};

// The base name with the automatic-name time stamp (kAutoNameFormat).
std::string AutoRecordingName(const std::string& baseName, const CalendarTime& localTime);

// One ".tra" line (ending "\n") from the latest decoded values: time,
// sensors, level, velocities and amplitudes of `beams` x `cells` (beam by
// beam), and the discharge fields when `withDischarge`.
std::string OnlineAsciiLine(const CurrentValues& current, const SensorValues& sensor, int beams,
                            int cells, bool withDischarge);

} // namespace rd

// ---- Modem session (CPdCommSession.cpp) -----------------------------------
namespace rd {

inline constexpr int kSessionDialUp = 0;   // connect, report, leave the line to the user
inline constexpr int kSessionDownload = 1; // automatic download

// What the owner gives the session; the last file name and address come back
// changed after a download and are kept between runs.
struct ModemSessionSettings {
    std::string phoneNumber; // empty: direct connection, no dialling
    std::uint32_t connectIntervalSeconds = 7200;
    int redials = 3;
    std::uint32_t waitBeforeRedialSeconds = 10;
    std::uint32_t dialTimeoutSeconds = 60;
    std::string downloadFolder;
    std::string dataFileExtension = ".qrv";
    std::string lastFileName;
    std::uint32_t lastAddress = 0;
};

// The daily raw data file of a recorder file: folder/NAME_YYYY_MM_DD.ext.
std::string DailyDataFilePath(const std::string& folder, const std::string& name,
                              const CalendarTime& localDate, const std::string& extension);
// Seconds it takes to download what the instrument records between two calls.
std::uint32_t EstimatedDownloadSeconds(std::uint32_t connectIntervalSeconds,
                                       std::uint32_t measurementIntervalSeconds, int recordBytes,
                                       std::uint32_t nominalBaud);

} // namespace rd

class CConfig;

class CPdComm : public CModem {
public:
    // Instrument state codes.
    static constexpr int kStateUnknown = -1;
    static constexpr int kStateBootLoader = 0;
    static constexpr int kStateMeasuring = 1;
    static constexpr int kStateCommand = 2;
    static constexpr int kStateNoMode = 3;
    static constexpr int kStateDataRetrieval = 4;
    static constexpr int kStateInterrupted = 5;

    // Break modes; any other value: soft wake, 500 ms pause, hardware break.
    static constexpr int kBreakHardware = 0;
    static constexpr int kBreakSoftWake = 1;

    // Start modes of StartMeasurement.
    static constexpr int kStartCompassCal = 0;   // SS, no acknowledgement
    static constexpr int kStartOnline = 1;       // ST
    static constexpr int kStartOnlineSecond = 2; // SR
    static constexpr int kStartDeployment = 3;   // SD
    static constexpr int kStartSA = 4;           // SA
    static constexpr int kStartTest = 5;         // DD
    static constexpr int kStartRangeCheck = 7;   // AA (6 too)
    static constexpr int kStartLevelCheck = 8;   // CS
    static constexpr int kStartSdi12 = 9;        // DI + address + flag
    static constexpr int kStartAD = 10;          // AD
    static constexpr int kStartModbus = 11;      // MO + address
    static constexpr int kStartAttach = 20;      // nothing sent

    static constexpr std::uint8_t kAck = 0x06;
    static constexpr std::uint8_t kNak = 0x15;
    static constexpr std::uint8_t kStreamSync = 0xA5;
    static constexpr std::uint32_t kStreamBufferBytes = 8192;
    static constexpr std::uint32_t kStreamWaitTimeoutMs = 4000;
    static constexpr std::size_t kReplyTextBytes = 256;
    // The soft wake: six '@', a pause of ten characters plus 100 ms, then this.
    static constexpr std::array<std::uint8_t, 6> kSoftWakeCode = {'R', '4', 'X', '&', '!', 'Z'};
    // Sent after an instrument rate change with restart (ACK ACK expected).
    // (Defaults; the link sends the codes of its settings, Codes().)
    static constexpr std::array<std::uint8_t, 6> kRateChangeProbe =
        rd::InstrumentCodes::kDefaultRateProbe;
    // Follows FO to confirm that the recorder is to be erased.
    static constexpr std::array<std::uint8_t, 4> kFormatConfirmCode =
        rd::InstrumentCodes::kDefaultFormat;

    static constexpr std::uint16_t kCmdGetState = rd::CommandWord('I', 'I');
    static constexpr std::uint16_t kCmdNulWake = 0x0000;

    CPdComm();
    ~CPdComm() override;

    // The port's timed line break stays reachable beside the wake procedure.
    using CSerialPort::SendBreak;

    // ---- Settings --------------------------------------------------------
    void SetOwner(CUiHost* owner) { m_owner = owner; }
    CUiHost* Owner() const { return m_owner; }
    int BreakMode() const { return m_breakMode; }
    void SetBreakMode(int mode) { m_breakMode = mode; }
    std::uint32_t BreakDurationMs() const { return m_breakDurationMs; }
    void SetBreakDurationMs(std::uint32_t ms) { m_breakDurationMs = ms; }
    std::uint32_t AcknowledgeWaitMs() const { return m_ackWaitMs; }
    void SetAcknowledgeWaitMs(std::uint32_t ms) { m_ackWaitMs = ms; }
    // The stream buffer size (switch b); below 8192 bytes gives 8192. Takes
    // effect at the next stream start.
    void SetStreamBufferBytes(std::uint32_t bytes) {
        m_streamBufferBytes = std::max(bytes, kStreamBufferBytes);
    }
    std::uint32_t StreamBufferBytes() const { return m_streamBufferBytes; }
    int AutoConnectEnabled() const { return m_autoConnect; }
    void SetAutoConnectEnabled(int on) { m_autoConnect = on; }
    int ShowMessages() const { return m_showMessages; }
    void SetShowMessages(int on) { m_showMessages = on; }
    // The record notification is posted while this holds -1 (the default).
    int RecordNotify() const { return m_recordNotify.load(); }
    void SetRecordNotify(int value) { m_recordNotify = value; }
    void SetExpert(int expert) { m_expert = expert; }
    int Expert() const { return m_expert; }

    // ---- Link state --------------------------------------------------------
    int State() const { return m_state; }
    void SetState(int state) { m_state = state; }
    int IsConnected() const { return m_connected; }
    void SetConnected(int connected) { m_connected = connected; }
    std::uint32_t ConfigBaudRate() const { return m_configBaudRate; }
    void SetConfigBaudRate(std::uint32_t baud) { m_configBaudRate = baud; }
    const std::string& LastMessage() const { return m_lastMessage; }
    int LastMessageId() const { return m_lastMessageId; }
    // Bytes collected during the last break procedure (at most 256).
    const std::string& ReplyText() const { return m_replyText; }
    // Whether the user cancelled the last connection attempt.
    bool UserCancelled() const { return m_cancelled; }
    // Whether ReadHeadConfig or ReadAllConfig has succeeded.
    bool ConfigurationRead() const { return m_configRead; }
    void SetConfigurationRead(bool read) { m_configRead = read; }

    rd::LinkHealth Health() const;
    void ResetHealth();

    // ---- Command protocol --------------------------------------------------
    int SendCommand(bool waitForAck, std::uint32_t extraWaitMs,
                    std::initializer_list<std::uint16_t> words);
    int SendCommand(bool waitForAck, std::uint32_t extraWaitMs,
                    std::span<const std::uint16_t> words);
    int SendCommandReadWord(std::uint16_t word, std::uint32_t waitMs, std::uint16_t& value);
    int SoftWake();
    int SendBreak();
    int BreakAndGetState();
    int QueryState();
    int GetState();
    int SetCommandMode();
    int SetDataRetMode();
    int DetectBaudRate(std::uint32_t& baud, bool showProgress);
    int AutoConnect(std::uint32_t targetBaud, bool showProgress);
    // readConfiguration false skips the identification and configuration
    // read of an instrument found in command mode.
    int Connect(bool readConfiguration = true);
    int StartStream(int startMode, std::uint16_t address = 0, std::uint16_t flag = 0);
    int StopStream();
    int Disconnect();
    // Closes the progress window of a rate search or connection, if open.
    void CloseProgress();

    // ---- Queries ---------------------------------------------------------
    std::string GetID();
    int GetClock(rd::CalendarTime& instrumentTime);
    int SetClock(const rd::CalendarTime& time);
    int GetBattery();      // millivolts, 0 on failure
    int GetMeasTimeLeft(); // seconds, 0 on failure
    int GetTimeToMeas();   // seconds, 0 on failure
    // PC whole seconds minus instrument time, and the PC second fraction at
    // which the instrument was read; the full difference is offset + phase.
    std::int64_t ClockOffsetSeconds() const { return m_clockOffsetSeconds; }
    double SecondPhase() const { return m_secondPhase; }
    void SetSecondPhase(double phase) { m_secondPhase = phase; }
    // The PC's local time as GetClock and SetClock read it (tests fix it).
    void SetLocalClock(std::function<rd::CalendarTime()> localTime) {
        m_localClock = std::move(localTime);
    }

    // ---- Configuration transfer ------------------------------------------
    CPdConf& Conf() { return m_conf; }
    const CPdConf& Conf() const { return m_conf; }
    int ReadConfig(bool verify);
    int ReadHeadConfig(bool verify);
    int ReadProdConfig();
    int ReadDischargeConfig(bool verify);
    int ReadAllConfig();
    int WriteConfig(bool withDischarge);
    int WriteHeadConfig(const std::string& path, bool formatAfterwards);
    int WriteDischargeConfig();
    int SetInstrumentBaudRate(std::uint32_t baud, bool restart);
    int Continue();
    // Moves a deployment plan into the container before a start (user and
    // discharge records, decoder settings); CPdCommPlan.cpp.
    int ApplyPlan(CConfig& plan, int plannedFrequencyKHz);
    // Bit 0 hardware, bit 1 head, bit 2 user.
    void SaveConfigFile(const std::string& path, unsigned which);
    // The two ASCII digits of the rate change command.
    static std::array<char, 2> BaudRateDigits(std::uint32_t baud);

    // ---- Measurement -------------------------------------------------------
    int StartMeasurement(int mode, std::uint16_t address = 0, std::uint16_t flag = 0);
    int StopMeasurement(bool closeRecordFiles);
    void SetCompassCalibrationRunning(bool running) { m_compassCal = running; }
    bool CompassCalibrationRunning() const { return m_compassCal; }

    // ---- Recorder ----------------------------------------------------------
    // What the link keeps per FAT entry after ReadFileConfig / BuildFileList.
    struct RecorderFile {
        std::string displayName; // "NAME01"; up to 16 characters
        std::vector<std::uint8_t> hardware, head, user;
        std::vector<std::uint8_t> vyrProd, discharge; // only when the file has them
        rd::BcdClock firstRecordTime{};               // all zero: not found
        bool configRead = false;
    };
    // CPdCommRecorder.cpp.
    int ReadFAT(bool includeUnchanged, int& filesInUse);
    std::int64_t FreeSpace(int& filesInUse);
    int ReadFileConfig(int index);
    int FileInfo(int index, std::string& name, std::uint32_t& sizeBytes, std::string& comment,
                 rd::BcdClock& firstRecordTime);
    int BuildFileList(bool readFirstRecords, bool includeUnchanged);
    int ProbeCrcRead();
    int ReadRange(std::uint32_t start, std::uint32_t end, std::uint32_t& nextAddress,
                  const rd::RangeSink& destination, bool checkCrc, bool closeProgressAtEnd,
                  std::uint32_t blockBytes = rd::recorder::kCrcBlockBytes);
    // Parts written (1 without splitting); 0 when the user declined to
    // replace a file; -1 on failure or for an index above 30.
    int DownloadFile(int index, bool split, bool headerInEveryPart, std::uint32_t partBytes,
                     const std::string& path, bool checkCrc);
    int Format();

    std::uint32_t RecorderBytes() const;
    const rd::FatEntry& FatEntryOf(int index) const { return m_fatEntries.at(index); }
    const RecorderFile& FileOf(int index) const { return m_files.at(index); }
    int FilesInUse() const { return m_filesInUse; }
    // Statistics of the last ReadRange / DownloadFile.
    int DownloadReadErrors() const { return m_downloadReadErrors; }
    int DownloadCrcErrors() const { return m_downloadCrcErrors; }
    bool RetrievalCancelled() const { return m_retrievalCancelled; }
    // -1 not yet asked, 0 plain reads only, 1 the CRC block read works.
    int CrcReadAvailable() const { return m_crcReadAvailable; }
    void ForgetCrcReadProbe() { m_crcReadAvailable = -1; }

    // ---- On-line stream ----------------------------------------------------
    bool StreamRunning() const { return m_readerRunning.load(); }
    // The data lock guards the decoders and the last raw record.
    std::mutex& DataLock() { return m_dataLock; }
    // The file lock guards the record-to-file outputs.
    std::mutex& FileLock() { return m_fileLock; }
    // Copies taken under the data lock.
    CurrentValues CopyCurrentValues();
    SensorValues CopySensorValues();
    std::vector<std::uint8_t> CopyLastRawRecord();
    // Direct access for callers that hold the data lock.
    CCurrentData& CurrentData() { return m_currentData; }
    CSensorData& SensorData() { return m_sensorData; }
    // Beam count (above 3 taken as 4), cells and velocity scale for the
    // profile decoder; analog settings and salinity for the sensor decoder.
    void ConfigureDecoders(int beams, int cells, double velocityScaleMps, int analogInput1,
                           int analogInput2, double salinityPpt);
    // Record-to-file outputs; switching off closes them before the next wait.
    void SetRecordSink(rd::StreamRecordSink sink);
    void SetRecordToFile(bool on) { m_recordToFile = on; }
    bool RecordToFile() const { return m_recordToFile.load(); }
    // Called on the reader thread for every good record after decoding, with
    // no lock held (the compass calibration feeds itself from it). Set it, the
    // owner and the sink before StartMeasurement.
    void SetRecordObserver(std::function<void(std::span<const std::uint8_t>)> observer);

    // Frames, checks and decodes one chunk of stream bytes as the reader
    // thread does; readMore fetches missing bytes (nullptr: none come). Used
    // by the reader thread, the fuzz target and the benchmark.
    using ReadMoreFn = std::function<std::uint32_t(std::uint8_t* out, std::uint32_t count)>;
    void ProcessStreamChunk(std::span<const std::uint8_t> chunk, const rd::CalendarTime& arrival,
                            const ReadMoreFn& readMore);
    // Largest record of an id for 4 beams and 128 cells, in bytes; 0 for an
    // id the stream does not accept, SIZE_MAX for the unbounded stage record.
    static std::size_t StreamRecordLimitBytes(std::uint8_t id);
    static bool IsStreamRecordId(std::uint8_t id);

    // ---- Recording to file (CPdCommRecording.cpp) ------------------------
    // The outputs live under the file lock; the reader appends every good
    // record while recording is on. A file error closes both files and
    // turns recording off (FileRecordingError() says why); collection goes on.
    void SetRecordingOptions(const rd::RecordingOptions& options);
    rd::RecordingOptions GetRecordingOptions();
    // Opens base + ".tra" / ".qrv" (with the time stamp appended when
    // automaticName) and switches recording on; 0 when a file cannot be
    // opened (recording is then off). Called while recording with an
    // automatic name it moves on to the new files in one step, so no record
    // is lost or written twice; when the new name is the one in use the
    // files stay as they are.
    int StartFileRecording(const std::string& baseName, bool automaticName);
    void StopFileRecording();
    bool FileRecordingOn() const;
    // Base + ".qrv" of the current (or last) recording.
    std::string RecordingFileName();
    // Length of the binary file as last noted (at start and every flush).
    std::uint64_t RecordingFileLength() const;
    // Records appended since the recording (or its last split) started.
    std::uint64_t RecordingRecordCount() const;
    // Why the last recording was turned off by the writer ("" when it was not).
    std::string FileRecordingError();
    // The local time used for automatic names (tests set a fixed one).
    void SetRecordingClock(std::function<rd::CalendarTime()> localTime);

    // ---- Modem session (CPdCommSession.cpp) --------------------------------
    // The session thread owns the port while it runs; its status lines go to
    // the owner as status text, never as message boxes.
    void SetSessionSettings(const rd::ModemSessionSettings& settings);
    rd::ModemSessionSettings SessionSettings() const;
    // Nonzero when the session thread was started (kind rd::kSession*).
    int StartSession(int kind);
    // Stops a running session at its next check, or hangs up.
    void EndSession();
    // Waits until a started session thread has ended.
    void WaitForSessionEnd();
    bool SessionRunning() const;
    bool DialBusy() const;
    // The automatic download step on a connected instrument; nonzero on
    // success, downloaded tells whether new data reached the daily file.
    int DownloadStep(bool& downloaded);
    // When the next call is due (seconds since 1970), as the last download
    // step worked it out; 0 when it has not.
    std::int64_t NextCallSeconds() const;
    // The daily file of the last download step ("" when none).
    std::string LastDownloadPath() const;
    // Whether the last session did what it was for: the download step
    // succeeded, or the dial-up session's line test passed.
    bool SessionSucceeded() const;
    // The clock of the schedule and the daily file names (seconds since
    // 1970; tests set their own).
    void SetSessionClock(std::function<std::int64_t()> nowSeconds);

protected:
    // Failure bookkeeping shared by the transaction files.
    void ClearLastMessage();
    void SetLastMessage(const std::string& text, int id);
    int FailCommand(const std::string& label, const std::string& reason, int id);
    void ShowLastMessage();
    bool ReadExact(std::uint8_t* out, std::uint32_t count);
    bool ReadAck();
    int SendWithAck(std::uint16_t word, std::uint32_t extraWaitMs);
    int EnterMode(int targetState, std::uint16_t modeCommand, std::uint32_t ackWaitMs,
                  std::uint32_t settleMs, const char* label);
    bool WriteCommandBlock(std::uint16_t word, std::span<const std::uint8_t> data);
    int NulWake();
    int ReadConfigRecord(std::uint16_t command, const char* label, std::uint8_t id,
                         std::uint8_t altId, std::size_t bytes, bool verify);

    // A failing transaction shows its message only when it is not running
    // inside another one (the outer transaction reports the failure).
    class TransactionScope {
    public:
        explicit TransactionScope(CPdComm& link) : m_link(link) { ++m_link.m_depth; }
        ~TransactionScope() { --m_link.m_depth; }
        TransactionScope(const TransactionScope&) = delete;
        TransactionScope& operator=(const TransactionScope&) = delete;

    private:
        CPdComm& m_link;
    };

    // Reader suspension around a transaction.
    bool SuspendReader();
    void ResumeReader();
    class ReaderPause {
    public:
        explicit ReaderPause(CPdComm& link, bool pause = true)
            : m_link(link), m_paused(pause && link.SuspendReader()) {}
        ~ReaderPause() {
            if (m_paused)
                m_link.ResumeReader();
        }
        ReaderPause(const ReaderPause&) = delete;
        ReaderPause& operator=(const ReaderPause&) = delete;

    private:
        CPdComm& m_link;
        bool m_paused;
    };

    void PostNotification(int message, std::int64_t wParam, std::int64_t lParam);
    void ProgressText(const std::string& text);
    int SendStartCommand(int mode, std::uint16_t address, std::uint16_t flag);

private:
    void ReaderMain();
    void HandleRecord(std::span<const std::uint8_t> record, const rd::CalendarTime& arrival);
    void CloseRecordOutputs();
    void CountRetry() { ++m_retries; }

    CUiHost* m_owner = nullptr;
    int m_depth = 0;
    int m_state = kStateUnknown;
    int m_connected = 0;
    int m_breakMode = kBreakSoftWake;
    std::uint32_t m_breakDurationMs = 500;
    std::uint32_t m_ackWaitMs = 1000;
    int m_autoConnect = 1;
    int m_showMessages = 1;
    std::atomic<int> m_recordNotify{-1}; // read by the reader thread
    int m_expert = 0;
    int m_lastMessageId = 0;
    std::string m_lastMessage;
    std::string m_replyText;
    std::uint32_t m_configBaudRate = 9600;
    bool m_cancelled = false;
    bool m_configRead = false;
    bool m_compassCal = false;
    std::int64_t m_clockOffsetSeconds = 0;
    double m_secondPhase = 0.0;
    std::function<rd::CalendarTime()> m_localClock; // empty: the system's
    std::unique_ptr<CUiHost::Progress> m_progress;

    CPdConf m_conf;

    // Recorder (CPdCommRecorder.cpp).
    int ReadRangeCrc(std::uint32_t start, std::uint32_t end, std::uint32_t& nextAddress,
                     const rd::RangeSink& destination, bool checkCrc, std::uint32_t blockBytes);
    int ReadRangePlain(std::uint32_t start, std::uint32_t end, std::uint32_t& nextAddress,
                       const rd::RangeSink& destination);
    bool ReadBlockAttempt(std::uint32_t address, std::uint32_t blockEnd, bool checkCrc,
                          std::vector<std::uint8_t>& data, std::string& reason, int& reasonId,
                          bool& writeFailed);
    bool RetrievalCancelRequested();
    void OpenRetrievalProgress(int steps);
    bool FindFirstRecordTime(int index);
    std::vector<std::uint8_t> DownloadHeader(int index, bool checkCrc) const;
    std::array<rd::FatEntry, rd::recorder::kFatEntries> m_fatEntries{};
    std::array<RecorderFile, rd::recorder::kFatEntries> m_files{};
    int m_filesInUse = 0;
    std::uint8_t m_lastUsedFlags = 0;
    int m_downloadReadErrors = 0;
    int m_downloadCrcErrors = 0;
    bool m_retrievalCancelled = false;
    int m_crcReadAvailable = -1;

    // Stream reader.
    std::mutex m_dataLock;
    std::mutex m_fileLock;
    CCurrentData m_currentData;
    CSensorData m_sensorData;
    std::vector<std::uint8_t> m_lastRawRecord;
    rd::StreamRecordSink m_recordSink;
    std::atomic<bool> m_recordToFile{false};
    bool m_closeFilesOnStop = false;
    std::function<void(std::span<const std::uint8_t>)> m_recordObserver;
    std::thread m_reader;
    std::atomic<bool> m_readerRunning{false};
    std::atomic<bool> m_readerRun{false};
    std::mutex m_suspendLock;
    std::condition_variable m_suspendChanged;
    int m_suspendRequests = 0;
    bool m_readerParked = false;
    bool m_outputsOpen = false;
    std::vector<std::uint8_t> m_assembly;
    // Size of one read from the stream (command-line switch b); taken by the
    // reader when it starts.
    std::atomic<std::uint32_t> m_streamBufferBytes{kStreamBufferBytes};

    // Record-to-file state (CPdCommRecording.cpp); made on first use.
    struct FileRecording;
    std::shared_ptr<FileRecording> m_fileRecording;
    FileRecording& Recording();
    const FileRecording* RecordingIfAny() const { return m_fileRecording.get(); }
    void AppendToRecording(FileRecording& recording, std::span<const std::uint8_t> record,
                           const rd::CalendarTime& arrival);

    // Modem session (CPdCommSession.cpp); made on first use.
    struct ModemSession;
    std::shared_ptr<ModemSession> m_session;
    ModemSession& Session();
    const ModemSession* SessionIfAny() const { return m_session.get(); }
    void SessionMain();
    void SessionStatus(const std::string& text);
    bool SessionWait(std::uint32_t milliseconds);
    int SessionAttempt(int attempt, bool& downloaded, bool& leaveLoop);
    int ReportInstrumentMode(int& state);
    int AppendNewRecorderData(bool& downloaded);
    void EndSessionLine();
    void ShutdownSession();

    // Health counters.
    std::atomic<std::uint64_t> m_checksumErrors{0};
    std::atomic<std::uint64_t> m_overflows{0};
    std::atomic<std::uint64_t> m_retries{0};
    std::atomic<std::uint64_t> m_readErrors{0};
    std::atomic<std::uint64_t> m_crcErrors{0};
    std::atomic<std::uint64_t> m_recordsReceived{0};

    // ---- Sensor calibrations (CPdCommCalibration.cpp) ----------------------
public:
    // The latest sensor record's readings as the calibrations use them.
    struct CalibrationReading {
        std::uint64_t sensorRecords = 0; // sensor records decoded so far
        double pressureDbar = -9999.0;   // -9999: none yet
        double temperatureC = 0.0;
        double pitchDeg = 0.0;
        double rollDeg = 0.0;
        double headingDeg = 0.0;
        bool zAxisDown = false;
        std::array<std::int16_t, 3> magnetometer{}; // as fed to the calculation
    };
    // What the last SetPressureOffset did.
    struct PressureCalOutcome {
        double pressure = -9999.0;        // the reading used
        std::optional<std::int16_t> word; // head word 124 as written
        double reportedOffsetM = 0.0;
        std::string error; // "No pressure sensor data.", ... or the transaction's text
        std::string text;  // the progress window's closing text
        bool cancelled = false;
    };
    struct CompassCalResult {
        CCompassCalib::Result result;
        double errorEstimateDeg = 0.0;
    };

    int StartCompassCal(unsigned mode, bool tilt, bool rescale);
    // Stops, calculates and clears the flag; 1 when a result was calculated.
    int StopCompassCal();
    CompassCalResult GetCompassCalResult();
    int WriteCompassCal();
    // The sixteen calibration words of the held head configuration.
    CCompassCalib::HeadWords CompassHeadWords() const;
    CalibrationReading LatestCalibrationReading();

    int SetPressureOffset(double depthM, double& reportedOffsetM);
    const PressureCalOutcome& LastPressureCalibration() const { return m_pressureOutcome; }
    int StartCalMeasurement();
    int StartTiltCalMeasurement(bool singleStart);
    int StopCalMeasurement();
    int WriteTemperatureCal(double knownC);
    int WriteTiltCal(bool zAxisDown);
    // The calibrations' one-second tick (tests shorten it with a fast instrument).
    void SetCalibrationTickMs(std::uint32_t ms) { m_calTickMs = ms; }
    // The first turn of the three-dimensional calibration, kept for the
    // second (copies under the data lock).
    CCompassCalib::StepData CompassFirstTurn();
    void SetCompassFirstTurn(const CCompassCalib::StepData& turn);

private:
    void FeedCalibration(std::uint8_t id); // reader thread, data lock held
    void SaveUserConfigForCalibration();
    void ApplyCalibrationConfig(bool pressure);
    int RestoreUserConfig(bool writeToInstrument);
    int PressureRound(CUiHost::Progress* progress, double& pressure, std::string& error,
                      bool& cancelled);
    void SetCompassHeadWords(const CCompassCalib::HeadWords& words);

    CCompassCalib m_compassCalib; // guarded by the data lock
    bool m_compassTilt = false;
    std::array<std::int16_t, 9> m_calHeadMatrix{};
    CCoordTrans m_calTransformer;
    CalibrationReading m_calReading; // guarded by the data lock
    std::vector<std::uint8_t> m_savedUserConfig;
    PressureCalOutcome m_pressureOutcome;
    std::uint32_t m_calTickMs = 1000;
    // ---- Firmware upgrade and instrument codes (CPdCommFirmware.cpp) -----
public:
    // The codes after FO, BL, BU and the rate-change probe (settings store).
    const rd::InstrumentCodes& Codes() const { return m_codes; }
    void SetCodes(const rd::InstrumentCodes& codes) { m_codes = codes; }
    // Loads a firmware image through the boot loader at upgradeBaud, checks
    // it (boot-loader CRC, else read-back when readBack, else nothing),
    // boots it, reconnects at the configuration rate and formats the
    // recorder. Nonzero on success; a failure has been shown with its advice
    // (a cancel shows nothing more than the cancel question).
    int UpgradeFirmware(const std::string& path, std::uint32_t upgradeBaud, bool readBack);
    // The CRC of the image the boot loader holds (state 0 only).
    int GetCRC(std::uint16_t& crc);
    // Whether the last UpgradeFirmware ended by the user's cancel.
    bool UpgradeCancelled() const { return m_upgradeCancelled; }
    // How the last UpgradeFirmware checked the image: 0 none, 1 the boot
    // loader's CRC, 2 read-back.
    int UpgradeVerification() const { return m_upgradeVerification; }

private:
    int EnterBootLoader();
    int TransmitImage(std::span<const std::uint8_t> image, CUiHost::Progress* progress);
    int ReadBackImage(std::size_t imageBytes, std::vector<std::uint8_t>& readBack,
                      CUiHost::Progress* progress);
    int BootAndReconnect(std::uint32_t returnBaud);
    bool UpgradeCancelRequested(CUiHost::Progress* progress);
    bool ReadWithin(std::uint8_t* out, std::uint32_t count, std::uint32_t budgetMs,
                    std::uint32_t& got);
    bool SendCode4(std::uint16_t command, const std::optional<rd::InstrumentCodes::Code4>& code,
                   const char* key, std::uint32_t extraWaitMs);
    rd::InstrumentCodes m_codes;
    bool m_upgradeCancelled = false;
    int m_upgradeVerification = 0;
};
