// Recording the on-line stream to disk: the binary ".qrv" file (the five
// configuration blocks, then every good record exactly as received) and the
// ASCII ".tra" file (one line of the latest decoded values per record).
//
// The outputs are guarded by the link's file lock. The reader thread appends
// under it; the user-interface thread opens, switches and closes under it.
// Neither ever holds the data lock at the same time: the writer keeps its own
// copies of the decoders, taken from the link's when a recording starts and
// fed the same records in the same order from then on.
//
// Each record goes to the operating system in one write, so a program that is
// ended at any moment leaves whole records only; the disk itself is synced
// at most every 10 s. A write that fails part-way is cut back to the last
// whole record before the file is closed.

#include "data/RecordFormat.h"
#include "link/CPdComm.h"
#include "link/CTickCount.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kClosed = -1;
constexpr mode_t kFileMode = 0666; // the umask decides

// Writes all bytes or fails; a signal arriving on this thread is not a failure.
bool WriteAll(int fd, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

void CloseFd(int& fd) {
    if (fd != kClosed)
        ::close(fd);
    fd = kClosed;
}

std::string ErrorText(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

// Appends printf-formatted text to a line without a stream per field.
template <class... Args> void AppendFormat(std::string& line, const char* format, Args... args) {
    char field[64];
    const int n = std::snprintf(field, sizeof field, format, args...);
    if (n > 0)
        line.append(field, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof field - 1));
}

void AppendDateTime(std::string& line, const rd::CalendarTime& t) {
    AppendFormat(line, "%2.2d %2.2d %4.4d %2.2d %2.2d %2.2d", t.month, t.day, t.year, t.hour,
                 t.minute, t.second);
}

} // namespace

// ---- Text of the ASCII recording ---------------------------------------------

std::string rd::AutoRecordingName(const std::string& baseName, const CalendarTime& localTime) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d", localTime.year % 10000,
                  localTime.month % 100, localTime.day % 100, localTime.hour % 100,
                  localTime.minute % 100);
    return baseName + stamp;
}

std::string rd::OnlineAsciiLine(const CurrentValues& current, const SensorValues& sensor, int beams,
                                int cells, bool withDischarge) {
    beams = std::clamp(beams, 0, rd::kMaxBeams);
    cells = std::clamp(cells, 0, rd::kMaxCells);
    std::string line;
    line.reserve(160 + static_cast<std::size_t>(beams * cells) * 12);
    AppendDateTime(line, current.displayTime);
    AppendFormat(line, " %4d %4d %5.1f %6.1f %5.1f %5.1f %5.1f", sensor.errorCode & 0xFF,
                 sensor.status & 0xFF, sensor.batteryVolts, sensor.soundSpeedMps, sensor.headingDeg,
                 sensor.pitchDeg, sensor.rollDeg);
    AppendFormat(line, " %7.3f", current.pressureDbar);
    AppendFormat(line, " %6.2f %5d %5d", sensor.temperatureC, int{sensor.analogInput1},
                 int{sensor.analogInput2});
    AppendFormat(line, " %5.1f %4d %5.1f %4d", current.stageM, int{current.stageQuality},
                 current.pressureStageM, int{current.pressureStageQuality});
    for (int beam = 0; beam < beams; ++beam)
        for (int cell = 0; cell < cells; ++cell)
            AppendFormat(line, " %7.3f",
                         current.cell[static_cast<std::size_t>(cell)]
                             .velocityMps[static_cast<std::size_t>(beam)]);
    for (int beam = 0; beam < beams; ++beam)
        for (int cell = 0; cell < cells; ++cell)
            AppendFormat(line, " %3d",
                         int{current.cell[static_cast<std::size_t>(cell)]
                                 .amplitude[static_cast<std::size_t>(beam)]});
    if (withDischarge) {
        line += ' ';
        AppendDateTime(line, current.dischargeTime);
        AppendFormat(line, " %12.3f %18.3f %02hx", current.dischargeM3s, current.totalVolumeM3,
                     static_cast<unsigned short>(current.dischargeStatus));
    }
    line += '\n';
    return line;
}

// ---- Record-to-file state ----------------------------------------------------

struct CPdComm::FileRecording {
    // Read without the lock by the status accessors.
    std::atomic<bool> on{false};
    std::atomic<std::uint64_t> notedLength{0};
    std::atomic<std::uint64_t> records{0};

    // Everything below is guarded by the link's file lock.
    rd::RecordingOptions options; // applied at the next start
    rd::RecordingOptions active;  // of the files open now
    std::function<rd::CalendarTime()> localTime = rd::LocalNow;
    std::string baseName; // as given, without the time stamp
    bool automaticName = false;
    std::string fileBase; // with the time stamp when automatic
    std::string asciiPath;
    std::string binaryPath;
    int asciiFd = kClosed;
    int binaryFd = kClosed;
    bool headerWritten = false;
    std::uint64_t binaryLength = 0; // whole records written so far
    std::uint32_t lastFlushTick = 0;
    std::string error;

    // Taken when the recording starts; the same for every file of it.
    std::vector<std::uint8_t> header;
    bool withDischarge = false;
    int beams = 0;
    int cells = 0;
    CCurrentData current;
    CSensorData sensor;

    ~FileRecording() { CloseFiles(); }

    void CloseFiles() {
        if (binaryFd != kClosed)
            ::fdatasync(binaryFd);
        CloseFd(asciiFd);
        CloseFd(binaryFd);
        headerWritten = false;
    }
};

CPdComm::FileRecording& CPdComm::Recording() {
    if (!m_fileRecording) {
        auto state = std::make_shared<FileRecording>();
        // The reader reaches the files only through the sink.
        std::weak_ptr<FileRecording> weak = state;
        rd::StreamRecordSink sink;
        sink.append = [this, weak](std::span<const std::uint8_t> record,
                                   const rd::CalendarTime& arrival) {
            if (auto recording = weak.lock())
                AppendToRecording(*recording, record, arrival);
        };
        sink.close = [this, weak] {
            // While the stream runs the reader closes outputs it saw switched
            // off; a recording started since then is not its to close.
            if (m_readerRun.load() && RecordToFile())
                return;
            if (auto recording = weak.lock()) {
                recording->CloseFiles();
                recording->on = false;
                SetRecordToFile(false);
            }
        };
        m_fileRecording = state;
        SetRecordSink(std::move(sink));
    }
    return *m_fileRecording;
}

void CPdComm::SetRecordingOptions(const rd::RecordingOptions& options) {
    FileRecording& recording = Recording();
    std::lock_guard<std::mutex> guard(m_fileLock);
    recording.options = options;
}

rd::RecordingOptions CPdComm::GetRecordingOptions() {
    FileRecording& recording = Recording();
    std::lock_guard<std::mutex> guard(m_fileLock);
    return recording.options;
}

void CPdComm::SetRecordingClock(std::function<rd::CalendarTime()> localTime) {
    FileRecording& recording = Recording();
    std::lock_guard<std::mutex> guard(m_fileLock);
    recording.localTime = localTime ? std::move(localTime) : rd::LocalNow;
}

bool CPdComm::FileRecordingOn() const {
    const FileRecording* recording = RecordingIfAny();
    return recording != nullptr && recording->on.load();
}

std::uint64_t CPdComm::RecordingFileLength() const {
    const FileRecording* recording = RecordingIfAny();
    return recording != nullptr ? recording->notedLength.load() : 0;
}

std::uint64_t CPdComm::RecordingRecordCount() const {
    const FileRecording* recording = RecordingIfAny();
    return recording != nullptr ? recording->records.load() : 0;
}

std::string CPdComm::RecordingFileName() {
    FileRecording& recording = Recording();
    std::lock_guard<std::mutex> guard(m_fileLock);
    return recording.fileBase.empty() ? std::string()
                                      : recording.fileBase + rd::recording::kBinaryExtension;
}

std::string CPdComm::FileRecordingError() {
    FileRecording& recording = Recording();
    std::lock_guard<std::mutex> guard(m_fileLock);
    return recording.error;
}

// ---- Start, switch and stop ----------------------------------------------------

namespace {

struct OpenedFiles {
    int asciiFd = kClosed;
    int binaryFd = kClosed;
    std::string asciiPath;
    std::string binaryPath;
    std::string error;

    void Close() {
        CloseFd(asciiFd);
        CloseFd(binaryFd);
    }
};

// Opens the outputs the options ask for. With append per record an existing
// ".tra" is kept and the file is only tried here; otherwise files are emptied.
bool OpenOutputs(const std::string& fileBase, const rd::RecordingOptions& options,
                 OpenedFiles& files) {
    if (options.asciiFormat) {
        files.asciiPath = fileBase + rd::recording::kAsciiExtension;
        const int flags =
            O_WRONLY | O_CREAT | O_CLOEXEC | (options.appendPerRecord ? O_APPEND : O_TRUNC);
        files.asciiFd = ::open(files.asciiPath.c_str(), flags, kFileMode);
        if (files.asciiFd < 0) {
            files.error = ErrorText(files.asciiPath);
            files.Close();
            return false;
        }
        if (options.appendPerRecord)
            CloseFd(files.asciiFd);
    }
    if (options.binaryFormat) {
        files.binaryPath = fileBase + rd::recording::kBinaryExtension;
        files.binaryFd =
            ::open(files.binaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
        if (files.binaryFd < 0) {
            files.error = ErrorText(files.binaryPath);
            files.Close();
            return false;
        }
    }
    return true;
}

std::vector<std::uint8_t> RecordingHeader(CPdConf& conf) {
    std::vector<std::uint8_t> header;
    header.reserve(rd::recording::kHeaderBytes);
    for (auto block : {conf.HardwareImage(), conf.HeadImage(), conf.UserImage(),
                       conf.VyrProdImage(), conf.DischargeImage()})
        header.insert(header.end(), block.begin(), block.end());
    return header;
}

} // namespace

int CPdComm::StartFileRecording(const std::string& baseName, bool automaticName) {
    FileRecording& recording = Recording();

    // What every file of this recording shares, taken outside the file lock.
    std::vector<std::uint8_t> header = RecordingHeader(m_conf);
    const bool withDischarge = m_conf.GetDischargeEnabled();
    CCurrentData current;
    CSensorData sensor;
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        current = m_currentData;
        sensor = m_sensorData;
    }

    std::lock_guard<std::mutex> guard(m_fileLock);
    const std::string fileBase =
        automaticName ? rd::AutoRecordingName(baseName, recording.localTime()) : baseName;
    const bool switching = recording.on.load();
    if (switching && fileBase == recording.fileBase)
        return 1; // the name has not moved on: keep writing the files in use

    OpenedFiles files;
    if (!OpenOutputs(fileBase, recording.options, files)) {
        // A failed switch ends the recording as a stop would have.
        recording.CloseFiles();
        recording.on = false;
        recording.error = files.error;
        SetRecordToFile(false);
        return 0;
    }

    recording.CloseFiles();
    recording.active = recording.options;
    recording.baseName = baseName;
    recording.automaticName = automaticName;
    recording.fileBase = fileBase;
    recording.asciiPath = files.asciiPath;
    recording.binaryPath = files.binaryPath;
    recording.asciiFd = files.asciiFd;
    recording.binaryFd = files.binaryFd;
    recording.headerWritten = false;
    recording.binaryLength = 0;
    recording.notedLength = 0;
    recording.records = 0;
    recording.lastFlushTick = rd::TickCountMs();
    recording.error.clear();
    if (!switching) {
        // A split carries the decoders on; a new recording starts from the link's.
        recording.header = std::move(header);
        recording.withDischarge = withDischarge;
        recording.beams = std::min(current.Beams(), rd::kMaxBeams);
        recording.cells = std::min(current.ConfiguredCells(), rd::kMaxCells);
        recording.current = current;
        recording.sensor = sensor;
    }
    recording.on = true;
    SetRecordToFile(true);
    return 1;
}

void CPdComm::StopFileRecording() {
    FileRecording& recording = Recording();
    SetRecordToFile(false);
    std::lock_guard<std::mutex> guard(m_fileLock);
    recording.CloseFiles();
    recording.on = false;
}

// ---- Appending (reader thread, file lock held) ----------------------------------

void CPdComm::AppendToRecording(FileRecording& recording, std::span<const std::uint8_t> record,
                                const rd::CalendarTime& arrival) {
    if (!recording.on.load())
        return;
    auto fail = [&](const std::string& reason) {
        recording.error = reason;
        recording.CloseFiles();
        recording.on = false;
        SetRecordToFile(false);
        // A file that never got a whole record (the disk was full from the
        // start) is no data file: it is not left behind as one.
        for (const auto& [used, path] :
             {std::pair{recording.active.binaryFormat, &recording.binaryPath},
              std::pair{recording.active.asciiFormat, &recording.asciiPath}}) {
            struct stat info {};
            if (used && !path->empty() && ::stat(path->c_str(), &info) == 0 &&
                S_ISREG(info.st_mode) && info.st_size == 0)
                ::unlink(path->c_str());
        }
    };

    if (recording.active.asciiFormat) {
        if (record[rd::kRecordIdOffset] == rd::record_id::kRawBlock) {
            // Not decoded by the link either: the line repeats the latest values.
        } else {
            recording.sensor.Decode(record, arrival);
            recording.current.Decode(record, arrival);
        }
        // Before the first record with a clock (a sensor record leads the
        // stream) the line carries the PC's arrival time, not 00 00 0000.
        CurrentValues current = recording.current.Values();
        if (!rd::IsValidCalendarTime(current.displayTime))
            current.displayTime = arrival;
        const std::string line =
            rd::OnlineAsciiLine(current, recording.sensor.Values(), recording.beams,
                                recording.cells, recording.withDischarge);
        const bool perRecord = recording.active.appendPerRecord;
        const int fd = perRecord ? ::open(recording.asciiPath.c_str(),
                                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kFileMode)
                                 : recording.asciiFd;
        if (fd < 0)
            return fail(ErrorText(recording.asciiPath));
        const off_t lineStart = ::lseek(fd, 0, SEEK_END);
        const bool written = WriteAll(fd, line.data(), line.size());
        const int savedErrno = errno;
        // Cut a part-written line off so the file ends on a whole one.
        if (!written && lineStart >= 0)
            (void)::ftruncate(fd, lineStart);
        if (perRecord)
            ::close(fd);
        errno = savedErrno;
        if (!written)
            return fail(ErrorText(recording.asciiPath));
    }

    if (recording.active.binaryFormat) {
        auto appendWhole = [&](std::span<const std::uint8_t> bytes) {
            if (WriteAll(recording.binaryFd, bytes.data(), bytes.size())) {
                recording.binaryLength += bytes.size();
                return true;
            }
            const std::string reason = ErrorText(recording.binaryPath);
            // Cut a part-written record off so the file ends on a whole one.
            if (::ftruncate(recording.binaryFd, static_cast<off_t>(recording.binaryLength)) == 0)
                ::lseek(recording.binaryFd, 0, SEEK_END);
            fail(reason);
            return false;
        };
        if (!recording.headerWritten) {
            if (!appendWhole(recording.header))
                return;
            ::fdatasync(recording.binaryFd);
            recording.headerWritten = true;
            recording.notedLength = recording.binaryLength;
        }
        if (!appendWhole(record))
            return;
        const std::uint32_t now = rd::TickCountMs();
        if (CTickCount::ElapsedSince(recording.lastFlushTick, now) >
            rd::recording::kFlushIntervalMs) {
            ::fdatasync(recording.binaryFd);
            recording.lastFlushTick = now;
            recording.notedLength = recording.binaryLength;
        }
    }
    ++recording.records;
}
