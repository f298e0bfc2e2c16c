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
// later: CPdCommRecorder.cpp (recorder), CPdCommPlan.cpp (ApplyPlan), firmware
// and the modem session.
//
// Result convention: nonzero success, 0 failure (-1 for state and count
// queries). A failure keeps its text in LastMessage() and the number of its
// main reason in LastMessageId(); with show messages set (the default) the
// failing transaction also shows the text through the owner's CUiHost.
//
// Threads: the owner's thread runs every transaction. While the instrument
// streams, a reader thread frames, checks and decodes records; a transaction
// that needs the line suspends the reader for its duration.

#include "config/CPdConf.h"
#include "data/CCurrentData.h"
#include "data/CSensorData.h"
#include "link/CModem.h"
#include "platform/CUiHost.h"
#include "platform/CalendarTime.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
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
    static constexpr std::array<std::uint8_t, 6> kRateChangeProbe = {'R', 'A', 'T', 'E', 'O', 'K'};
    // Follows FO to confirm that the recorder is to be erased.
    static constexpr std::array<std::uint8_t, 4> kFormatConfirmCode = {'E', 'R', 'A', 'Z'};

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
    int AutoConnectEnabled() const { return m_autoConnect; }
    void SetAutoConnectEnabled(int on) { m_autoConnect = on; }
    int ShowMessages() const { return m_showMessages; }
    void SetShowMessages(int on) { m_showMessages = on; }
    // The record notification is posted while this holds -1 (the default).
    int RecordNotify() const { return m_recordNotify; }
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
    int Connect();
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
    int Format();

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
    // no lock held (the compass calibration feeds itself from it).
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

protected:
    // Failure bookkeeping shared by the transaction files.
    void ClearLastMessage();
    void SetLastMessage(const std::string& text, int id);
    int FailCommand(const std::string& label, const std::string& reason, int id);
    void ShowLastMessage();
    bool ReadExact(std::uint8_t* out, std::uint32_t count);
    bool ReadAck();
    int SendWithAck(std::uint16_t word, std::uint32_t extraWaitMs);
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
    int m_recordNotify = -1;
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
    std::unique_ptr<CUiHost::Progress> m_progress;

    CPdConf m_conf;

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

    // Health counters.
    std::atomic<std::uint64_t> m_checksumErrors{0};
    std::atomic<std::uint64_t> m_overflows{0};
    std::atomic<std::uint64_t> m_retries{0};
    std::atomic<std::uint64_t> m_readErrors{0};
    std::atomic<std::uint64_t> m_crcErrors{0};
    std::atomic<std::uint64_t> m_recordsReceived{0};
};
