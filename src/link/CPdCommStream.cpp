// The on-line record stream: the reader thread that frames, checks and
// decodes the records a measuring instrument sends, and posts them on.

#include "data/RecordFormat.h"
#include "link/CPdComm.h"
#include "platform/ByteOrder.h"
#include "platform/TickCount.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// A record longer than this is never decoded; it also bounds what the reader
// fetches for one record, so a corrupt size word cannot make it read (or
// store) more than one stream buffer.
constexpr std::size_t kMaxRecordWords = 4096;
constexpr std::size_t kMaxRecordBytes = kMaxRecordWords * 2;
// Records are sized for the largest head: 4 beams and 128 cells.
constexpr int kLimitBeams = 4;
constexpr int kLimitCells = 128;
// Missing bytes are fetched in pieces so a stop request is seen in between.
constexpr std::uint32_t kFetchPieceBytes = 256;

constexpr std::uint8_t kStreamIds[] = {0x02, 0x03, 0x09, 0x21, 0x28, 0x2A, 0x40, 0x41, 0x42};

// Record length in bytes for an id (odd lengths rounded up), the same rule
// as the recorded data files.
std::size_t LengthFor(std::uint8_t id, int beams, int cells) {
    const std::size_t n = static_cast<std::size_t>(beams) * static_cast<std::size_t>(cells);
    std::size_t length = 0;
    switch (id) {
    case 0x02:
        length = 32;
        break;
    case 0x03:
        length = 6148;
        break;
    case 0x09:
        length = 24;
        break;
    case 0x21:
    case 0x28:
        length = 3 * n + 32;
        break;
    case 0x2A:
        length = 4 * static_cast<std::size_t>(beams) * 3 + 56;
        break;
    case 0x40:
        length = 3 * n + 30;
        break;
    case 0x41:
        length = n + 34;
        break;
    default:
        return 0;
    }
    return (length + 1) & ~std::size_t{1};
}

} // namespace

bool CPdComm::IsStreamRecordId(std::uint8_t id) {
    return std::find(std::begin(kStreamIds), std::end(kStreamIds), id) != std::end(kStreamIds);
}

std::size_t CPdComm::StreamRecordLimitBytes(std::uint8_t id) {
    if (!IsStreamRecordId(id))
        return 0;
    if (id == 0x42)
        return std::numeric_limits<std::size_t>::max();
    return LengthFor(id, kLimitBeams, kLimitCells);
}

// ---- Starting and stopping -------------------------------------------------

int CPdComm::StartStream(int startMode, std::uint16_t address, std::uint16_t flag) {
    TransactionScope scope(*this);
    if (m_readerRunning.load())
        return 1;
    ClearLastMessage();
    const std::uint8_t sync[1] = {kStreamSync};
    if (!StartEventWait(kWaitEventChar, kStampAtWake, sync)) {
        SetLastMessage("Command failed! (StartMeasurement)", rd::msg::kCommandFailed);
        ShowLastMessage();
        return 0;
    }
    if (m_state == kStateCommand) {
        if (!SendStartCommand(startMode, address, flag)) {
            StopEventWait();
            ShowLastMessage();
            return 0;
        }
        if (startMode != kStartAttach)
            m_state = kStateMeasuring;
    } else if (m_state != kStateMeasuring) {
        StopEventWait();
        return FailCommand(" (StartMeasurement)",
                           "\rInstrument not in command or measurement mode.",
                           rd::msg::kNotInCommandOrMeasurementMode);
    }
    if (startMode == kStartCompassCal && m_compassCal)
        rd::SleepMs(4000);

    m_closeFilesOnStop = false;
    {
        std::lock_guard<std::mutex> guard(m_suspendLock);
        m_suspendRequests = 0;
        m_readerParked = false;
    }
    m_readerRun = true;
    m_readerRunning = true;
    m_reader = std::thread(&CPdComm::ReaderMain, this);
    return 1;
}

int CPdComm::StopStream() {
    if (!m_reader.joinable())
        return 1;
    m_readerRun = false;
    m_suspendChanged.notify_all();
    InterruptWaitForData();
    m_reader.join();
    return 1;
}

// ---- Reader thread -----------------------------------------------------------

void CPdComm::CloseRecordOutputs() {
    std::lock_guard<std::mutex> guard(m_fileLock);
    if (m_outputsOpen && m_recordSink.close)
        m_recordSink.close();
    m_outputsOpen = false;
}

void CPdComm::ReaderMain() {
    const std::uint32_t bufferBytes = m_streamBufferBytes;
    std::vector<std::uint8_t> chunk(bufferBytes);
    const ReadMoreFn readDirect = [this](std::uint8_t* out, std::uint32_t count) {
        std::uint32_t total = 0;
        while (total < count && m_readerRun.load()) {
            std::uint32_t got = 0;
            const std::uint32_t piece = std::min(count - total, kFetchPieceBytes);
            if (!Read(out + total, piece, got)) {
                ++m_readErrors;
                break;
            }
            total += got;
            if (got < piece)
                break;
        }
        return total;
    };

    while (m_readerRun.load()) {
        {
            std::unique_lock<std::mutex> guard(m_suspendLock);
            while (m_suspendRequests > 0 && m_readerRun.load()) {
                m_readerParked = true;
                m_suspendChanged.notify_all();
                m_suspendChanged.wait(guard);
            }
            m_readerParked = false;
        }
        if (!m_readerRun.load())
            break;
        if (!m_recordToFile.load())
            CloseRecordOutputs();

        std::uint32_t got = 0;
        if (!WaitForData(chunk.data(), bufferBytes, kStreamWaitTimeoutMs, got)) {
            if (!EventWaitRunning()) {
                // The device has gone: nothing more will come on this line.
                ++m_readErrors;
                break;
            }
            continue; // time-out: wait again
        }
        if (got == 0)
            continue;
        const rd::CalendarTime arrival = Timestamp();
        if (got >= bufferBytes) {
            ++m_overflows;
            PostNotification(rd::kWmStreamError, 1, rd::kStreamErrorOverflow);
            continue;
        }
        ProcessStreamChunk(std::span<const std::uint8_t>(chunk.data(), got), arrival, readDirect);
    }

    StopEventWait();
    if (m_closeFilesOnStop)
        CloseRecordOutputs();
    {
        std::lock_guard<std::mutex> guard(m_suspendLock);
        m_readerRunning = false;
        m_readerParked = false;
    }
    m_suspendChanged.notify_all();
}

void CPdComm::ProcessStreamChunk(std::span<const std::uint8_t> chunk,
                                 const rd::CalendarTime& arrival, const ReadMoreFn& readMore) {
    // The assembly buffer holds the chunk plus the bytes fetched for a record
    // that continues past it; both are bounded by one stream buffer.
    std::vector<std::uint8_t>& buffer = m_assembly;
    buffer.assign(chunk.begin(), chunk.end());
    auto fetch = [&](std::size_t missing) {
        if (!readMore || missing == 0)
            return missing == 0;
        const std::size_t before = buffer.size();
        buffer.resize(before + missing);
        const std::uint32_t got =
            readMore(buffer.data() + before, static_cast<std::uint32_t>(missing));
        buffer.resize(before + got);
        return got == missing;
    };

    std::size_t pos = 0;
    for (;;) {
        const auto sync =
            std::find(buffer.begin() + static_cast<std::ptrdiff_t>(pos), buffer.end(), kStreamSync);
        if (sync == buffer.end())
            return;
        const std::size_t start = static_cast<std::size_t>(sync - buffer.begin());
        const std::size_t headerEnd = start + rd::kRecordHeaderBytes;
        if (buffer.size() < headerEnd && !fetch(headerEnd - buffer.size()))
            return;
        const std::uint8_t id = buffer[start + rd::kRecordIdOffset];
        const std::size_t sizeWords = rd::LoadU16(&buffer[start + rd::kRecordSizeWordsOffset]);
        if (!IsStreamRecordId(id) || sizeWords < 2)
            return; // the rest of this chunk is dropped
        const std::size_t recordBytes = sizeWords * 2;
        if (recordBytes > kMaxRecordBytes) {
            // Too long to be decoded: drop it without fetching its bytes.
            return;
        }
        const std::size_t recordEnd = start + recordBytes;
        if (buffer.size() < recordEnd) {
            if (recordBytes > StreamRecordLimitBytes(id))
                return;
            if (!fetch(recordEnd - buffer.size()))
                return; // a short read drops the record
        }
        const std::span<const std::uint8_t> record(buffer.data() + start, recordBytes);
        if (id != rd::record_id::kRawBlock && !rd::IsRecordChecksumValid(record)) {
            ++m_checksumErrors;
            PostNotification(rd::kWmStreamError, 1, rd::kStreamErrorChecksum);
        } else {
            HandleRecord(record, arrival);
        }
        pos = recordEnd;
        // The fetched bytes of a record are never more than it needs, so what
        // follows in the buffer is always the chunk's own data.
    }
}

void CPdComm::HandleRecord(std::span<const std::uint8_t> record, const rd::CalendarTime& arrival) {
    const std::uint8_t id = record[rd::kRecordIdOffset];
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        if (id == rd::record_id::kRawBlock) {
            m_lastRawRecord.assign(record.begin(), record.end());
        } else {
            m_sensorData.Decode(record, arrival);
            m_currentData.Decode(record, arrival);
            FeedCalibration(id);
        }
    }
    ++m_recordsReceived;
    if (m_recordToFile.load()) {
        std::lock_guard<std::mutex> guard(m_fileLock);
        if (m_recordSink.append) {
            m_recordSink.append(record, arrival);
            m_outputsOpen = true;
        }
    }
    if (m_recordObserver)
        m_recordObserver(record);
    // Told last: whoever handles the notification finds the record decoded,
    // copied and on disk.
    if (m_recordNotify == -1)
        PostNotification(rd::kWmRecordArrived, id, 0);
}

// ---- Access for the displays and the recording ------------------------------

CurrentValues CPdComm::CopyCurrentValues() {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_currentData.Values();
}

SensorValues CPdComm::CopySensorValues() {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_sensorData.Values();
}

std::vector<std::uint8_t> CPdComm::CopyLastRawRecord() {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_lastRawRecord;
}

void CPdComm::ConfigureDecoders(int beams, int cells, double velocityScaleMps, int analogInput1,
                                int analogInput2, double salinityPpt) {
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_currentData.Configure(beams > 3 ? 4 : beams, cells, velocityScaleMps);
    m_sensorData.Configure(analogInput1, analogInput2, salinityPpt);
}

void CPdComm::SetRecordSink(rd::StreamRecordSink sink) {
    std::lock_guard<std::mutex> guard(m_fileLock);
    m_recordSink = std::move(sink);
}

void CPdComm::SetRecordObserver(std::function<void(std::span<const std::uint8_t>)> observer) {
    m_recordObserver = std::move(observer);
}
