/*
 * Reads a recorder data file through a POSIX descriptor and turns it into ASCII outputs. Open
 * checks the file, scans its first buffer for the hardware, head, user and following configuration
 * blocks, and takes beam, cell and scale settings from them. It also scans the first and last
 * buffers for timed records to learn the time span. WalkRecords then reads records from just after
 * the configuration blocks through a cached window. It resynchronises byte by byte over damaged
 * data, counting what it skips, and hands each record inside the time window to a consumer.
 * Convert runs that walk with the ASCII writer and writes the header last.
 */
#include "data/CPdFile.h"

#include "data/AsciiHeader.h"
#include "data/AsciiLines.h"
#include "data/RecordFormat.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where each configuration block sits in a file written by the recorder.
constexpr std::size_t kHardwareOffset = 0;
// Offsets from the start of the file. A block found elsewhere is still loaded, but it marks the
// configuration as misplaced.
constexpr std::size_t kHeadOffset = 48;
constexpr std::size_t kUserOffset = 272;
// The production and discharge blocks follow the user block directly.
constexpr std::size_t kVyrProdAfterUser = 512;
constexpr std::size_t kDischargeAfterUser = 538;
constexpr std::size_t kUserVyrProdDischargeBytes = 636;

constexpr std::uint8_t kSync = 0xA5;
constexpr std::size_t kHeaderBytes = 4;
// A record with a clock holds at least its header, the clock and a checksum.
constexpr std::size_t kSmallestTimedRecordBytes = 12;
// The walk reports its position about this often.
constexpr std::uint64_t kProgressStepBytes = 1 << 20;

namespace id = rd::record_id;

// Only these three ids count as timed records when the first and last buffers are scanned for
// times and for whether the file holds data; discharge and stage records never do.
bool IsTimedMeasurementId(std::uint8_t recordId) {
    return recordId == id::kAttitudeProfile || recordId == id::kVelocityProfile ||
           recordId == id::kDiagnostics;
}

// The size word counts 16-bit words, so a word value of 50 means a 100-byte record.
std::size_t SizeBytesOf(std::span<const std::uint8_t> header) {
    return static_cast<std::size_t>(rd::U16At(header, rd::kRecordSizeWordsOffset)) * 2;
}

// The last word is the checksum of all words before it. For example, a 100-byte record has 49
// words summed and compared with the word at byte 98.
bool ChecksumMatches(std::span<const std::uint8_t> record) {
    if (record.size() < 2)
        return false;
    const std::size_t words = record.size() / 2 - 1;
    return rd::RecordChecksumOfWords(record, words) == rd::U16At(record, record.size() - 2);
}

// A timed measurement record starting at `at` lying wholly inside `bytes`
// with a matching checksum (tested here whatever the caller's flag says).
bool IsTimedRecordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Callers pass an offset below bytes.size(), so the subtraction cannot wrap.
    if (bytes.size() - at < kHeaderBytes || bytes[at] != kSync ||
        !IsTimedMeasurementId(bytes[at + 1]))
        return false;
    const std::size_t length = SizeBytesOf(bytes.subspan(at));
    // The minimum length also rejects a zero size word, which would otherwise describe an empty
    // record.
    if (length < kSmallestTimedRecordBytes || length > bytes.size() - at)
        return false;
    return ChecksumMatches(bytes.subspan(at, length));
}

PdTime ClockTime(std::span<const std::uint8_t> record) {
    const rd::CalendarTime clock = rd::RecordClock(record);
    // A clock that is not a valid date gives an empty time rather than a wrong one.
    return rd::IsValidCalendarTime(clock) ? PdTime(clock) : PdTime();
}

} // namespace

// m_buffer holds the head and then the tail during Open, and m_window is the walk's read cache.
// Both are kBufferBytes long, which bounds every span ReadAt returns.
CPdFile::CPdFile() : m_buffer(kBufferBytes), m_window(kBufferBytes) {}

CPdFile::~CPdFile() {
    // Closing also closes any open outputs.
    Close();
}

void CPdFile::Message(const std::string& text) {
    // Without a sink, messages are dropped.
    if (m_messageSink)
        m_messageSink(text);
}

void CPdFile::Close() {
    CloseOutputs();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Emptying the window forces the next ReadAt to read from the new descriptor.
    m_windowBytes = 0;
}

// ---- Reading ------------------------------------------------------------

std::size_t CPdFile::ReadBlock(std::uint64_t position, std::uint8_t* into, std::size_t count) {
    // Repeats pread until count bytes are read, the end of the file is reached (a result of 0) or
    // an error occurs. EINTR is retried, and any other error sets m_readFailed. The result is the
    // number of bytes actually read, which is shorter than count near the end.
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(m_fd, into + done, count - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            m_readFailed = true;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::span<const std::uint8_t> CPdFile::ReadAt(std::uint64_t position, std::size_t count) {
    // Returns a span into m_window that is valid only until the next refill. When the range is not
    // wholly cached, a full buffer is read from position. For example, with the window at 1000
    // holding 4096 bytes, a 4-byte read at 5090 ends at 5094 and is served from the cache, while
    // one at 5094 refills from 5094.
    count = std::min(count, kBufferBytes);
    const bool inside =
        position >= m_windowStart && position - m_windowStart + count <= m_windowBytes;
    if (!inside) {
        m_windowStart = position;
        m_windowBytes = ReadBlock(position, m_window.data(), m_window.size());
        // Progress is reported only on refills, at most once per kProgressStepBytes of position.
        if (m_progressSink && position >= m_nextProgress) {
            m_progressSink(position, m_length);
            m_nextProgress = position + kProgressStepBytes;
        }
        // Asked once per window, so a long file stops within one buffer.
        if (m_cancelCheck && m_cancelCheck())
            m_cancelled = true;
    }
    const std::size_t offset = static_cast<std::size_t>(position - m_windowStart);
    const std::size_t available = offset < m_windowBytes ? m_windowBytes - offset : 0;
    // Near the end of the file the span can be shorter than count, down to empty.
    return {m_window.data() + offset, std::min(count, available)};
}

// ---- Open ---------------------------------------------------------------

bool CPdFile::Open(const std::string& path, OpenMode, bool verifyChecksums, bool showMessages) {
    // Closing first releases the previous file's descriptor and outputs, and the scan state is
    // reset so none of it survives a failed open.
    Close();
    m_path = path;
    m_length = 0;
    m_scanFirstTime.reset();
    m_scanLastTime.reset();
    m_holdsData = false;
    m_readFailed = false;

    // Not blocking: a named pipe given as the input would wait for a writer
    // for ever. Regular files read the same either way.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        // A file that is there but cannot be read is not "not found".
        Message(errno == ENOENT ? path + "\rFile not found."
                                : path + "\rUnable to read the file: " + std::strerror(errno));
        return false;
    }
    struct stat status {};
    // If fstat fails here, the check below reports it as an invalid file type.
    if (::fstat(m_fd, &status) == 0 && !S_ISREG(status.st_mode)) {
        Message(path + "\rUnable to read the file: " +
                (S_ISDIR(status.st_mode) ? "it is a folder." : "it is not a regular file."));
        Close();
        return false;
    }
    // An empty regular file is refused here too.
    if (::fstat(m_fd, &status) != 0 || status.st_size <= 0) {
        Message(path + "\rInvalid file type.");
        Close();
        return false;
    }
    m_length = static_cast<std::uint64_t>(status.st_size);
    // Device and inode are passed to the ASCII writer's Begin in Convert.
    m_inputDevice = static_cast<std::uint64_t>(status.st_dev);
    m_inputInode = static_cast<std::uint64_t>(status.st_ino);

    // Head and tail are each at most one buffer; for a file no longer than the buffer, both are
    // the whole file.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_length, kBufferBytes));
    const std::span<const std::uint8_t> head(m_buffer.data(), ReadBlock(0, m_buffer.data(), n));
    // A new file starts from an empty container: blocks of the previous file
    // must not stand in for blocks this one lacks.
    m_conf = CPdConf();
    m_conf.SetVerifyChecksums(verifyChecksums);
    ScanConfiguration(head, showMessages);
    // All head scans must finish here, because the tail read below overwrites m_buffer, which head
    // points into.
    m_scanFirstTime = ScanFirstTime(head);
    // A file holds data when it has a user configuration or a timed record in its first or last
    // buffer.
    m_holdsData = m_conf.HasUserConfig() || HasTimedRecord(head);

    const std::span<const std::uint8_t> tail(m_buffer.data(),
                                             ReadBlock(m_length - n, m_buffer.data(), n));
    m_scanLastTime = ScanLastTime(tail);
    m_holdsData = m_holdsData || HasTimedRecord(tail);

    // The walk starts after the summed sizes of the blocks found, wherever in the head they were
    // found. For example, with only hardware and head found, it starts at kHardwareConfigBytes +
    // kHeadConfigBytes. The walk resynchronises over any bytes between there and the first record.
    m_walkStart = 0;
    const std::pair<bool, std::size_t> blocks[] = {{m_hardwareFound, rd::kHardwareConfigBytes},
                                                   {m_headFound, rd::kHeadConfigBytes},
                                                   {m_userFound, rd::kUserConfigBytes},
                                                   {m_vyrProdFound, rd::kVyrProdConfigBytes},
                                                   {m_dischargeFound, rd::kDischargeConfigBytes}};
    for (const auto& [found, bytes] : blocks)
        if (found)
            m_walkStart += bytes;
    return true;
}

void CPdFile::ScanConfiguration(std::span<const std::uint8_t> head, bool showMessages) {
    // Each sync byte in the head is tried as the start of a block. The first block of each kind
    // that loads is kept, and later copies are ignored.
    m_hardwareFound = m_headFound = m_userFound = m_vyrProdFound = m_dischargeFound = false;
    m_misplaced = false;
    for (std::size_t p = 0; p + 1 < head.size(); ++p) {
        if (head[p] != kSync)
            continue;
        const auto rest = head.subspan(p);
        switch (head[p + 1]) {
        case rd::kUserConfigId:
            if (!m_userFound && m_conf.LoadUserConfig(rest)) {
                m_userFound = true;
                // Production and discharge blocks are looked for only behind a user block at its
                // usual offset, and only when a sync byte and the production id sit where the
                // production block should start. The discharge block is loaded whether or not the
                // production block loaded.
                if (p == kUserOffset && rest.size() >= kUserVyrProdDischargeBytes &&
                    rest[kVyrProdAfterUser] == kSync &&
                    rest[kVyrProdAfterUser + 1] == rd::kVyrProdConfigId) {
                    m_vyrProdFound = m_conf.LoadVyrProdConfig(rest.subspan(kVyrProdAfterUser));
                    m_dischargeFound =
                        m_conf.LoadDischargeConfig(rest.subspan(kDischargeAfterUser));
                }
                // A user block that loads elsewhere still counts as found, but it flags the
                // configuration as misplaced.
                if (p != kUserOffset)
                    m_misplaced = true;
            }
            break;
        case rd::kHeadConfigId:
            if (!m_headFound && m_conf.LoadHeadConfig(rest)) {
                m_headFound = true;
                if (p != kHeadOffset)
                    m_misplaced = true;
            }
            break;
        case rd::kHardwareConfigId:
            if (!m_hardwareFound && m_conf.LoadHardwareConfig(rest)) {
                m_hardwareFound = true;
                if (p != kHardwareOffset)
                    m_misplaced = true;
            }
            break;
        default:
            break;
        }
        // The scan stops once the three main blocks are found; production and discharge blocks are
        // never searched for on their own.
        if (m_hardwareFound && m_headFound && m_userFound)
            break;
    }
    ReportConfiguration(showMessages);
    TakeConfiguration();
}

void CPdFile::ReportConfiguration(bool showMessages) {
    const std::string name = rd::FileNameOf(m_path);
    // Missing or misplaced blocks are reported only when asked, in a single message that joins all
    // of them.
    if (showMessages) {
        std::string text = name;
        if (!m_hardwareFound)
            text += "\r\rInvalid or missing hardware configuration.";
        if (!m_headFound)
            text += "\rInvalid or missing head configuration.";
        if (!m_userFound)
            text += "\rInvalid or missing user configuration.";
        if (m_misplaced)
            text += "\r\rNote that if the file is a raw recorder dump"
                    "\rthe configuration (if) found may not belong to"
                    "\rthe converted data.";
        if (!m_hardwareFound || !m_headFound || !m_userFound || m_misplaced)
            Message(text);
    }
    // The invalid-type message goes out whenever there is no user configuration, even when
    // showMessages is false.
    if (!m_conf.HasUserConfig())
        Message(name + "\r\rInvalid file type.");
}

void CPdFile::TakeConfiguration() {
    // Defaults are set first, so a file without a user configuration never keeps the previous
    // file's settings.
    m_beams = kDefaultBeams;
    m_cells = kDefaultCells;
    m_velocityScale = rd::kVelocityScaleMillimetre;
    m_horizontalCellSizeM = 0.0;
    m_horizontalBlankingM = 0.0;
    m_plan = CConfig();
    m_configurationKnown = m_conf.HasUserConfig();
    // Without a user block, m_configurationKnown stays false, and HeaderValid then sizes profiles
    // from their own length.
    if (!m_configurationKnown)
        return;
    // Heads of this type measure a single cell whatever the user block says.
    const std::string headType = m_conf.GetHeadId();
    if (headType.size() > 2 && headType[2] == 'V' && headType[1] != '3' && headType[0] != 'S')
        m_conf.SetCellCount(1);
    // SetCellCount must come before FromConfiguration so that the plan sees the reduced count.
    m_plan.FromConfiguration(m_conf, true);
    // Negative counts from the plan are clamped to 0.
    m_beams = std::max(0, static_cast<int>(m_plan.numberOfBeams));
    m_cells = std::max(0, static_cast<int>(m_plan.numberOfCells));
    m_velocityScale = rd::VelocityScaleFromModeFlags(m_conf.GetModeFlags());
    m_horizontalCellSizeM = rd::AlongBeamToHorizontalM(m_plan.cellSizeAlongM);
    // Blanking is given in centimetres along the beam, so it is converted to metres before the
    // horizontal conversion.
    m_horizontalBlankingM = rd::AlongBeamToHorizontalM(m_plan.blankingAlongCm * 0.01);
}

PdTime CPdFile::ScanFirstTime(std::span<const std::uint8_t> bytes) const {
    // Every byte offset is tried, not just sync bytes, so a record is found even after damaged
    // data; the first one found wins.
    for (std::size_t p = 0; p < bytes.size(); ++p)
        if (IsTimedRecordAt(bytes, p))
            return ClockTime(bytes.subspan(p));
    return {};
}

bool CPdFile::HasTimedRecord(std::span<const std::uint8_t> bytes) {
    for (std::size_t p = 0; p < bytes.size(); ++p)
        if (IsTimedRecordAt(bytes, p))
            return true;
    return false;
}

PdTime CPdFile::ScanLastTime(std::span<const std::uint8_t> bytes) const {
    // Scans backward from the last byte; the p-- > 0 form visits size-1 down to 0 and does nothing
    // on an empty span.
    for (std::size_t p = bytes.size(); p-- > 0;)
        if (IsTimedRecordAt(bytes, p))
            return ClockTime(bytes.subspan(p));
    return {};
}

// ---- Walk ---------------------------------------------------------------

bool CPdFile::HeaderValid(std::span<const std::uint8_t> header) {
    // A header passes when its size word is nonzero and its id is known. Discharge, diagnostics
    // and stage records pass at any length, while profiles must have exactly the length their beam
    // and cell count give. Without a configuration, this also sets m_beams and m_cells, which the
    // following Dispatch passes on.
    const std::size_t length = SizeBytesOf(header);
    if (length == 0)
        return false;
    const std::uint8_t recordId = header[rd::kRecordIdOffset];
    switch (recordId) {
    case id::kDischarge:
    case id::kDiagnostics:
    case id::kStage:
        return true;
    case id::kAttitudeProfile:
    case id::kVelocityProfile:
        break;
    default:
        return false;
    }
    if (m_configurationKnown) {
        // A beam and cell count no record can carry matches nothing.
        if (static_cast<long long>(m_beams) * m_cells > static_cast<long long>(kBufferBytes))
            return false;
        return static_cast<int>(length) == rd::RecordLengthBytes(recordId, m_beams, m_cells);
    }
    // Without a configuration a velocity profile is taken to have two beams;
    // an attitude profile cannot be sized at all.
    if (recordId == id::kAttitudeProfile) {
        // m_beams stays 0 until a velocity profile header sets it again.
        m_beams = 0;
        return false;
    }
    m_beams = 2;
    // The cell count follows the length of each velocity profile header seen, even one inside
    // damaged data.
    m_cells = rd::CellsFromLength(recordId, static_cast<int>(length), m_beams);
    return true;
}

CPdFile::Step CPdFile::Window(const rd::CalendarTime& clock, const PdTime& start,
                              const PdTime& stop, bool& skip) {
    // Returns Stop only when a valid clock lies after stop; skip is set for a valid clock before
    // start.
    skip = false;
    // A record with an invalid clock is still dispatched, but it adds nothing to the walk's first
    // and last times.
    if (!rd::IsValidCalendarTime(clock))
        return Step::Next;
    // Filtering needs both limits; with either one missing, every valid record passes. Times are
    // compared by day count.
    if (start && stop) {
        const double at = rd::ToDayCount(clock);
        if (at < rd::ToDayCount(*start)) {
            skip = true;
            return Step::Next;
        }
        if (at > rd::ToDayCount(*stop))
            return Step::Stop;
    }
    if (!m_walkFirstTime)
        m_walkFirstTime = clock;
    m_walkLastTime = clock;
    return Step::Next;
}

void CPdFile::SkipByteAt(std::uint64_t position) {
    // Only the first bad byte of a run opens it, so a run of 40 bad bytes counts one resync and
    // keeps one offset. Offsets beyond kDamageOffsetsKept are counted but not kept.
    if (m_damageStart)
        return;
    m_damageStart = position;
    ++m_salvage.resyncs;
    if (m_salvage.damageOffsets.size() < PdSalvage::kDamageOffsetsKept)
        m_salvage.damageOffsets.push_back(position);
}

void CPdFile::RecordAt(std::uint64_t position) {
    if (!m_damageStart)
        return;
    // Closes an open run at the next good record; for example, damage from 1000 to a record at
    // 1040 adds 40 skipped bytes.
    m_salvage.skippedBytes += position - *m_damageStart;
    m_damageStart.reset();
}

void CPdFile::Walk(PdTime start, PdTime stop) {
    // Emptying the window makes the walk's first read come from the file, not from a cache left by
    // an earlier walk.
    m_windowBytes = 0;
    m_nextProgress = 0;
    m_salvage = PdSalvage();
    m_damageStart.reset();
    // The counters as they stood at a header whose record runs past the end
    // of the file, while no record has been read after it.
    struct CutTail {
        bool pending = false;
        int checksumErrors = 0;
        int goodRecords = 0;
    } cutTail;
    std::uint64_t position = m_walkStart;
    bool reachedEnd = false;
    for (;;) {
        const std::uint64_t recordStart = position;
        const auto header = ReadAt(recordStart, kHeaderBytes);
        // Cancellation is seen only after a window refill, and it ends the walk at once, leaving
        // the salvage counts as they stand.
        if (m_cancelled)
            return;
        // Fewer than four bytes left means the end of the file.
        if (header.size() < kHeaderBytes) {
            reachedEnd = true;
            break;
        }
        // A bad sync byte or header moves on by one byte, never by the claimed length, so a false
        // size word cannot jump over good records.
        if (header[0] != kSync || !HeaderValid(header)) {
            SkipByteAt(recordStart);
            position = recordStart + 1;
            continue;
        }
        // The length is capped at the buffer size so that the window can always hold a whole
        // record.
        const std::size_t length = std::min(SizeBytesOf(header), kBufferBytes);
        // The min keeps the subtraction from wrapping when recordStart is at or past m_length.
        if (length > m_length - std::min(recordStart, m_length)) {
            // Either the last record, cut short by the end of the file, or a
            // false header inside damaged data with good records after it:
            // look on byte by byte, as for any bad header.
            if (!cutTail.pending)
                cutTail = CutTail{true, m_checksumErrors, m_goodRecords};
            SkipByteAt(recordStart);
            position = recordStart + 1;
            continue;
        }
        const auto record = ReadAt(recordStart, length);
        // A short read of a record that fits in the file means a read error, and the walk ends
        // there.
        if (record.size() < length)
            break;
        // m_goodRecords counts records read since the last checksum failure, which resets it to 0;
        // WalkRecords uses it to recognise a cut final record.
        ++m_goodRecords;
        // Checksums are checked only when the caller asks; otherwise, the size word of a header
        // that passes HeaderValid alone decides where the next record starts.
        if (m_verifyDuringWalk && !ChecksumMatches(record)) {
            SkipByteAt(recordStart);
            position = recordStart + 1;
            m_goodRecords = 0;
            ++m_checksumErrors;
            continue;
        }
        RecordAt(recordStart);
        // A record read after a cut header shows that the header was false, so its saved counters
        // are dropped.
        cutTail.pending = false;
        position = recordStart + length;
        // The position moves past the record before dispatch, so a Stop leaves it at the record's
        // end.
        if (Dispatch(record, start, stop) == Step::Stop)
            break;
    }
    if (cutTail.pending) {
        // Nothing followed the cut record: the walk ended there, and what the
        // bytes after it seemed to hold does not count.
        m_checksumErrors = cutTail.checksumErrors;
        m_goodRecords = cutTail.goodRecords;
    }
    if (reachedEnd) {
        // A few bytes too short for a header are left over only after damage.
        if (position < m_length)
            SkipByteAt(position);
        // The run is closed at the file's end, counting the left-over bytes as skipped.
        RecordAt(std::max(position, m_length));
    }
    // Closes a run still open when the walk stopped early; after the branch above, it changes
    // nothing.
    RecordAt(position);
    // The final report always shows the whole length, even after a Stop.
    if (m_progressSink)
        m_progressSink(m_length, m_length);
}

CPdFile::Step CPdFile::Dispatch(std::span<const std::uint8_t> record, const PdTime& start,
                                const PdTime& stop) {
    // Stage records take their own path before any time check.
    const std::uint8_t recordId = record[rd::kRecordIdOffset];
    if (recordId == id::kStage)
        return DispatchStage(record);

    rd::CalendarTime judgedBy;
    if (recordId == id::kDischarge) {
        // A discharge record is judged by the profile it follows.
        if (m_lastProfileClock)
            judgedBy = *m_lastProfileClock;
    } else {
        judgedBy = rd::RecordClock(record);
        // Every record except discharge and stage sets this clock, so diagnostics records also
        // become the reference for later discharge and short stage records.
        m_lastProfileClock = judgedBy;
    }
    bool skip = false;
    if (Window(judgedBy, start, stop, skip) == Step::Stop)
        return Step::Stop;
    if (skip)
        return Step::Next;
    // Velocity, attitude and diagnostics records count as measurements, but discharge records do
    // not. Only profiles mark that a profile has been written.
    switch (recordId) {
    case id::kVelocityProfile:
        m_profileWritten = true;
        ++m_measurements;
        return Go(m_consumer->OnVelocityProfile(record, m_beams, m_cells));
    case id::kAttitudeProfile:
        m_profileWritten = true;
        ++m_measurements;
        return Go(m_consumer->OnAttitudeProfile(record, m_beams, m_cells));
    case id::kDischarge:
        return Go(m_consumer->OnDischarge(record));
    case id::kDiagnostics:
        ++m_measurements;
        return Go(m_consumer->OnDiagnostics(record));
    default:
        return Step::Next;
    }
}

CPdFile::Step CPdFile::DispatchStage(std::span<const std::uint8_t> record) {
    // Short stage records go to the consumer with the last profile's clock, and only after a
    // profile has been dispatched in this walk. Neither kind of stage record is held to the time
    // window.
    if (record.size() <= rd::kShortStageRecordBytes) {
        // Sensor values belong to the profile they follow.
        if (!m_profileWritten || !m_lastProfileClock)
            return Step::Next;
        return Go(m_consumer->OnSensorStage(record, *m_lastProfileClock));
    }
    // Only long stage records count as measurements.
    ++m_measurements;
    return Go(m_consumer->OnLongStage(record));
}

bool CPdFile::WalkRecords(IPdRecordConsumer& consumer, PdTime& start, PdTime& stop,
                          bool verifyChecksums) {
    // Open must have succeeded first.
    if (!IsOpen())
        return false;
    // The consumer pointer is set only for the length of this call.
    m_consumer = &consumer;
    m_profileWritten = false;
    m_lastProfileClock.reset();
    m_measurements = 0;
    m_checksumErrors = 0;
    m_goodRecords = 0;
    m_walkFirstTime.reset();
    m_walkLastTime.reset();
    m_readFailed = false;
    m_cancelled = false;
    // All per-walk counters are reset above, so repeated walks over one open file start from the
    // same state.
    m_verifyDuringWalk = verifyChecksums;
    Walk(start, stop);
    // For example, two checksum failures with no good record after the second are reported as one.
    m_consumer = nullptr;
    // A checksum failure with no good record after it is taken for a record
    // cut off by the end of the file.
    if (m_checksumErrors > 0 && m_goodRecords == 0)
        --m_checksumErrors;
    // start and stop go in as the time window and come back as the clocks of the first and last
    // records dispatched, or empty when none had a valid clock.
    start = m_walkFirstTime;
    stop = m_walkLastTime;
    // Only a read error makes the walk fail; damage and checksum errors do not.
    return !m_readFailed;
}

int CPdFile::Convert(const std::string& outputPath, PdTime& start, PdTime& stop,
                     unsigned outputSelection, bool verifyChecksums) {
    // The writer is begun before the open and selection checks, so its state is reset even when
    // nothing is converted. A selection of 0 produces no file and returns 0.
    m_fileError.clear();
    m_ascii.Begin(rd::StripExtension(outputPath), outputSelection, m_inputDevice, m_inputInode);
    if (!IsOpen() || outputSelection == 0)
        return 0;
    m_measurements = 0;
    m_checksumErrors = 0;
    m_salvage = PdSalvage();

    // A header-only selection skips the walk and takes the times found by Open's scan of the first
    // and last buffers.
    if (outputSelection == rd::kOutputHeader) {
        start = m_scanFirstTime;
        stop = m_scanLastTime;
        const bool ok = WriteHeader(outputSelection, m_scanFirstTime, m_scanLastTime);
        // Outputs are closed even when the header failed, and the result is 1 only when both
        // succeed.
        return CloseOutputs() && ok ? 1 : 0;
    }

    // The walk's return value is not used; a read error is detected through m_readFailed below.
    WalkRecords(m_ascii, start, stop, verifyChecksums);
    if (m_cancelled) {
        // A cancelled run removes its outputs and returns 0 without writing a header.
        m_ascii.RemoveOutputsOfCancelledRun();
        m_fileError = m_path + "\rConversion cancelled.";
        return 0;
    }
    m_ascii.EndVelocityLine();
    m_fileError = m_ascii.FileError();
    // A writer error takes precedence over a read error in the message.
    if (m_readFailed && m_fileError.empty())
        m_fileError = m_path + "\rUnable to read file.";
    const bool headerOk =
        m_fileError.empty() && WriteHeader(outputSelection, m_walkFirstTime, m_walkLastTime);
    const bool closed = CloseOutputs();
    return headerOk && closed && m_fileError.empty() ? 1 : 0;
}

// ---- Outputs ---------------------------------------------------------------

bool CPdFile::WriteHeader(unsigned outputSelection, const PdTime& first, const PdTime& last) {
    // A failure to open uses the writer's error text.
    if (!m_ascii.OpenOutput(rd::AsciiFileKind::Header, rd::kOutputHeader)) {
        m_fileError = m_ascii.FileError();
        return false;
    }
    auto& out = m_ascii.Output(rd::AsciiFileKind::Header);
    // If the header output is still not open, nothing is written and the call counts as a success.
    if (!out.IsOpen())
        return true;
    rd::AsciiHeaderInput in;
    in.inputPath = m_path;
    in.headerOnly = outputSelection == rd::kOutputHeader;
    in.measurements = m_measurements;
    in.checksumErrors = m_checksumErrors;
    in.firstTime = first;
    in.lastTime = last;
    in.conf = &m_conf;
    in.plan = &m_plan;
    in.hardwareFound = m_hardwareFound;
    in.headFound = m_headFound;
    in.userFound = m_userFound;
    in.vyrProdFound = m_vyrProdFound;
    in.dischargeFound = m_dischargeFound;
    in.horizontalCellSizeM = m_horizontalCellSizeM;
    const auto written = [&](rd::AsciiFileKind kind) { return m_ascii.Written(kind); };
    in.velocityWritten = written(rd::AsciiFileKind::Velocity);
    in.sensorWritten = written(rd::AsciiFileKind::Sensor);
    in.stageWritten = written(rd::AsciiFileKind::Stage);
    // One flag is set per range output, by index.
    for (int k = 0; k < rd::kRangeFileCount; ++k)
        in.rangeWritten[static_cast<std::size_t>(k)] = written(rd::RangeFileKind(k));
    out.WriteText(rd::BuildAsciiHeader(in));
    return true;
}

bool CPdFile::CloseOutputs() {
    // Only the first error is kept; a writer error sets the text only while none is set.
    const bool ok = m_ascii.CloseOutputs();
    if (!ok && m_fileError.empty())
        m_fileError = m_ascii.FileError();
    return ok;
}

bool OpenDataFile(CPdFile& file, const std::string& path, bool verifyChecksums,
                  std::string& error) {
    // Only the first message Open sends is kept, for use as the error text.
    std::string message;
    file.SetMessageSink([&message](const std::string& text) {
        if (message.empty())
            message = text;
    });
    // Messages are off, so only the opening errors and the invalid-type message reach the sink.
    const bool opened = file.Open(path, CPdFile::OpenMode::Read, verifyChecksums, false);
    // The sink is cleared before returning, because it holds a reference to the local message.
    file.SetMessageSink({});
    if (!opened) {
        // Without a message, a failed open is reported as not found.
        error = message.empty() ? path + "\rFile not found." : message;
        return false;
    }
    // An opened file with neither a user configuration nor a timed record in its first or last
    // buffer is refused.
    if (!file.HoldsData()) {
        error = path + "\rInvalid file type.";
        return false;
    }
    return true;
}
