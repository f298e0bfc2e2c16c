#pragma once

// CPdFile reads a recorded data file (".qrv", ".trn", raw recorder dumps):
// the configuration blocks at its head, the times of its first and last
// measurement, and a walk over its measurement records that hands each
// accepted record to a consumer (IPdRecordConsumer). Convert uses the ASCII
// writer as that consumer (.hdr, .dat, .sen, .stg, .ra1 to .ra4); the
// exports and the quality report are others.
//
// Reading is by absolute position and block read into buffers of 51 200
// bytes, so memory stays flat however long the file is. Corrupt data never
// stops the walk: bytes are skipped one at a time until a valid record
// header is found.

#include "config/CConfig.h"
#include "config/CPdConf.h"
#include "data/AsciiFormat.h"
#include "data/AsciiOutputs.h"
#include "data/AsciiRecordWriter.h"
#include "data/PdRecordConsumer.h"
#include "platform/CalendarTime.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A date-time with a validity flag (empty: unset or not a real date).
using PdTime = std::optional<rd::CalendarTime>;

// What the walk stepped over to stay on the record chain: bytes read into no
// record, the places where the chain broke and was found again (a record cut
// by the end of the file is one such place), and the file offsets where the
// first few of those places begin. All zero for an undamaged file.
struct PdSalvage {
    static constexpr std::size_t kDamageOffsetsKept = 5;
    std::uint64_t skippedBytes = 0;
    int resyncs = 0;
    std::vector<std::uint64_t> damageOffsets;
};

class CPdFile {
public:
    static constexpr std::size_t kBufferBytes = 51200;
    static constexpr int kDefaultBeams = 3;
    static constexpr int kDefaultCells = 9;

    enum class OpenMode { Read };

    // Receives the texts the reader shows (lines separated by "\r").
    using MessageSink = std::function<void(const std::string&)>;
    // Called now and then during the walk with the read position and length.
    using ProgressSink = std::function<void(std::uint64_t position, std::uint64_t length)>;
    // Asked now and then during the walk; true ends the conversion as cancelled.
    using CancelCheck = std::function<bool()>;

    CPdFile();
    ~CPdFile();
    CPdFile(const CPdFile&) = delete;
    CPdFile& operator=(const CPdFile&) = delete;

    void SetMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }
    void SetProgressSink(ProgressSink sink) { m_progressSink = std::move(sink); }
    void SetCancelCheck(CancelCheck check) { m_cancelCheck = std::move(check); }

    // Opens the file, reads its configuration blocks and the times of its
    // first and last measurement, and positions the walk after the blocks.
    bool Open(const std::string& path, OpenMode mode, bool verifyChecksums, bool showMessages);

    // Walks the records and writes the outputs named by outputSelection
    // (rd::kOutput* bits) beside outputPath with its extension removed.
    // start/stop are the time window (used when both are set); on return
    // they hold the first and last times converted. Returns 1 when the walk
    // ran, 0 when no file is open, the selection is 0, or an output file
    // could not be written (FileError() then says which).
    int Convert(const std::string& outputPath, PdTime& start, PdTime& stop,
                unsigned outputSelection, bool verifyChecksums);

    // The walk alone: every accepted record inside the time window goes to
    // the consumer; start/stop as for Convert. Measurements(),
    // ChecksumErrors() and Salvage() hold its figures afterwards. False when
    // no file is open or the file could not be read to its end (ReadFailed).
    bool WalkRecords(IPdRecordConsumer& consumer, PdTime& start, PdTime& stop,
                     bool verifyChecksums);
    bool ReadFailed() const { return m_readFailed; }

    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // ---- Accessors ------------------------------------------------------
    const std::string& Path() const { return m_path; }
    std::uint64_t Length() const { return m_length; }
    int ChecksumErrors() const { return m_checksumErrors; }
    int Measurements() const { return m_measurements; }
    // What the last Convert's walk had to skip.
    const PdSalvage& Salvage() const { return m_salvage; }
    // The open-time scan's first and last measurement times.
    const PdTime& FirstTime() const { return m_scanFirstTime; }
    const PdTime& LastTime() const { return m_scanLastTime; }
    const CPdConf& Configuration() const { return m_conf; }
    const CConfig& Plan() const { return m_plan; }
    int Beams() const { return m_beams; }
    int Cells() const { return m_cells; }
    double VelocityScale() const { return m_velocityScale; }
    double HorizontalCellSizeM() const { return m_horizontalCellSizeM; }
    double HorizontalBlankingM() const { return m_horizontalBlankingM; }
    bool HardwareFound() const { return m_hardwareFound; }
    bool HeadFound() const { return m_headFound; }
    bool UserFound() const { return m_userFound; }
    bool VyrProdFound() const { return m_vyrProdFound; }
    bool DischargeFound() const { return m_dischargeFound; }
    bool ConfigurationMisplaced() const { return m_misplaced; }
    // Whether the file holds a user configuration or, at its head or tail, a
    // measurement record: a file with neither is not a data file.
    bool HoldsData() const { return m_holdsData; }
    // Where the walk starts (after the configuration blocks found).
    std::uint64_t WalkStart() const { return m_walkStart; }

    // Whether the last walk was cancelled through the cancel check; a
    // cancelled conversion leaves none of its outputs behind, so no
    // half-written set can pass for a finished one.
    bool Cancelled() const { return m_cancelled; }
    // The failure of the last Convert ("" when it had none).
    const std::string& FileError() const { return m_fileError; }
    // The files the last Convert created, in the order they were created.
    const std::vector<std::string>& OutputFiles() const { return m_ascii.OutputFiles(); }

private:
    // ---- Reading ---------------------------------------------------------
    // The bytes [position, position + count) through the read-ahead window;
    // fewer at the end of the file. Valid until the next call.
    std::span<const std::uint8_t> ReadAt(std::uint64_t position, std::size_t count);
    std::size_t ReadBlock(std::uint64_t position, std::uint8_t* into, std::size_t count);

    void ScanConfiguration(std::span<const std::uint8_t> head, bool showMessages);
    void ReportConfiguration(bool showMessages);
    void TakeConfiguration();
    PdTime ScanFirstTime(std::span<const std::uint8_t> bytes) const;
    PdTime ScanLastTime(std::span<const std::uint8_t> bytes) const;
    static bool HasTimedRecord(std::span<const std::uint8_t> bytes);
    void Message(const std::string& text);

    // ---- Walk --------------------------------------------------------------
    enum class Step { Next, Stop };
    bool HeaderValid(std::span<const std::uint8_t> header);
    void Walk(PdTime start, PdTime stop);
    // Salvage bookkeeping: the byte at `position` is stepped over; a record
    // starts at `position`.
    void SkipByteAt(std::uint64_t position);
    void RecordAt(std::uint64_t position);
    Step Dispatch(std::span<const std::uint8_t> record, const PdTime& start, const PdTime& stop);
    Step DispatchStage(std::span<const std::uint8_t> record);
    // The time-window rule for a record judged by `clock`: Next to write it,
    // Stop to end the walk; skip is reported through `skip`.
    Step Window(const rd::CalendarTime& clock, const PdTime& start, const PdTime& stop, bool& skip);

    static Step Go(bool consumed) { return consumed ? Step::Next : Step::Stop; }

    // ---- Outputs -----------------------------------------------------------
    bool WriteHeader(unsigned outputSelection, const PdTime& first, const PdTime& last);
    bool CloseOutputs();

    // ---- State ---------------------------------------------------------------
    int m_fd = -1;
    std::string m_path;
    std::uint64_t m_length = 0;
    std::uint64_t m_walkStart = 0;
    std::uint64_t m_inputDevice = 0;
    std::uint64_t m_inputInode = 0;

    CPdConf m_conf;
    CConfig m_plan;
    bool m_hardwareFound = false;
    bool m_headFound = false;
    bool m_userFound = false;
    bool m_vyrProdFound = false;
    bool m_dischargeFound = false;
    bool m_misplaced = false;
    bool m_holdsData = false;
    bool m_configurationKnown = false;
    int m_beams = kDefaultBeams;
    int m_cells = kDefaultCells;
    double m_velocityScale = 0.001;
    double m_horizontalCellSizeM = 0.0;
    double m_horizontalBlankingM = 0.0;

    PdTime m_scanFirstTime;
    PdTime m_scanLastTime;
    PdTime m_walkFirstTime;
    PdTime m_walkLastTime;
    int m_measurements = 0;
    int m_checksumErrors = 0;
    int m_goodRecords = 0;
    PdSalvage m_salvage;
    std::optional<std::uint64_t> m_damageStart;
    bool m_verifyDuringWalk = true;

    // One record buffer (head and tail scans) and the walk's read-ahead window.
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_window;
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowBytes = 0;
    bool m_readFailed = false;

    // Walk state: the consumer, whether a profile was handed over yet, and
    // the clock short stage and discharge records are judged by.
    IPdRecordConsumer* m_consumer = nullptr;
    bool m_profileWritten = false;
    std::optional<rd::CalendarTime> m_lastProfileClock;

    // Output state of Convert.
    CAsciiRecordWriter m_ascii;
    CancelCheck m_cancelCheck;
    bool m_cancelled = false;
    std::string m_fileError;

    MessageSink m_messageSink;
    ProgressSink m_progressSink;
    std::uint64_t m_nextProgress = 0;
};

// Opens a recorded data file for a reader of its measurements (an export, the
// quality report, the viewer). False with the system's text in `error` (the
// reader's own message, else "File not found.") when it cannot be opened, and
// "Invalid file type." when it holds no data.
bool OpenDataFile(CPdFile& file, const std::string& path, bool verifyChecksums, std::string& error);
