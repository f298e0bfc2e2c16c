/*
 * Simulates the instrument's recorder memory: a flash image whose data area, from kDataStart to
 * the end, is used as a ring, with the FAT held apart in m_fat and a FileConfig kept per entry.
 * BeginFile claims the first free entry and records the write position; Append copies bytes along
 * the ring, wraps to kDataStart and updates the entry's end word and flags. FatImage adds the
 * checksum word, and FileBytes follows the ring from start to end. Handle answers the two-letter
 * commands; DC counts the blocks it sends, and pending fault injections keyed by block number fire
 * once each on those counts.
 */
#include "CSimRecorder.h"

#include "config/BcdClock.h"
#include "config/RecordFrame.h"
#include "data/RecordBuilder.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {
// Erased flash reads 0xFF; SetGeometry and IsErased both rely on it.
constexpr std::uint8_t kErased = 0xFF;
constexpr std::uint8_t kAck = 0x06;
// Largest range one DC or RD command may ask for.
constexpr std::uint32_t kMaxReadBytes = 0xC000;
// The PC asks for these two bytes to learn whether the CRC command exists.
constexpr std::uint32_t kProbeBytes = 2;
// XORed into a block's CRC when a corrupt block is due; any nonzero mask makes the CRC wrong.
constexpr std::uint16_t kCorruptCrcXor = 0x5A5A;

// Files of --files N: deployment names (repeated in other case, as users do)
// and their sizes in measurements.
constexpr std::array<const char*, 5> kFillNames = {"BRIDGE", "bridge", "WEIR", "GAUGE", "Weir"};
// With --files 3, the files get 240, 300 and 360 measurements, ten minutes apart.
constexpr int kFillFirstMeasurements = 240;
constexpr int kFillMoreMeasurementsPerFile = 60;
constexpr int kFillIntervalSeconds = 600;

std::vector<std::uint8_t> Copy(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}
} // namespace

namespace rd::sim {
// Each byte is XORed into the high byte, then eight shifts follow, with 0x1021 XORed in whenever
// the bit shifted out was set.
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}
} // namespace rd::sim

// vyrProd and discharge stay empty without the production record, and FC then sends only the first
// three records.
CSimRecorder::FileConfig CSimRecorder::ConfigOf(CPdConf config) {
    FileConfig files;
    files.hardware = Copy(config.FinaliseHardwareConfig());
    files.head = Copy(config.FinaliseHeadConfig());
    files.user = Copy(config.FinaliseUserConfig());
    if (config.HasVyrProdConfig()) {
        files.vyrProd = Copy(config.FinaliseVyrProdConfig());
        files.discharge = Copy(config.FinaliseDischargeConfig());
    }
    return files;
}

// The FAT starts zeroed, so every entry is free; the flash stays empty until SetGeometry, and
// Append does nothing until then.
CSimRecorder::CSimRecorder(int files)
    : m_requestedFiles(files), m_fat(kFatBytes, 0), m_configs(kFatEntries) {}

void CSimRecorder::SetGeometry(std::uint64_t recorderBytes) {
    // A recorder too small for any data still has its FAT area.
    m_flash.assign(
        static_cast<std::size_t>(std::max<std::uint64_t>(recorderBytes, kDataStart + 1024)),
        kErased);
    // Erase also clears the FAT and the configurations, returns the write position to kDataStart
    // and closes any open file.
    Erase();
}

void CSimRecorder::Erase() {
    std::fill(m_flash.begin(), m_flash.end(), kErased);
    std::fill(m_fat.begin(), m_fat.end(), 0);
    m_configs.assign(kFatEntries, {});
    m_writeAddress = kDataStart;
    m_openFile = -1;
    m_openFileBytes = 0;
}

bool CSimRecorder::IsErased() const {
    // Bytes below kDataStart are not checked.
    return std::all_of(m_fat.begin(), m_fat.end(), [](std::uint8_t b) { return b == 0; }) &&
           std::all_of(m_flash.begin() + kDataStart, m_flash.end(),
                       [](std::uint8_t b) { return b == kErased; });
}

std::uint32_t CSimRecorder::RingBytes() const {
    return static_cast<std::uint32_t>(m_flash.size()) - kDataStart;
}

std::uint32_t CSimRecorder::EntryU32(std::size_t index, std::size_t offset) const {
    return rd::U32At(m_fat, index * kFatEntryBytes + offset);
}

void CSimRecorder::SetEntryU32(std::size_t index, std::size_t offset, std::uint32_t value) {
    rd::StoreU32(m_fat.data() + index * kFatEntryBytes + offset, value);
}

// ---- Writing ---------------------------------------------------------------------

int CSimRecorder::BeginFile(const std::string& name, FileConfig config) {
    // An entry is free when its end word is 0; one in use never has end 0, since every address it
    // stores is at least kDataStart.
    std::size_t index = 0;
    while (index < kFatEntries && EntryU32(index, kEntryEndOffset) != 0)
        ++index;
    if (index == kFatEntries)
        return -1;
    std::uint8_t* entry = m_fat.data() + index * kFatEntryBytes;
    // Clears whatever an earlier file left in the entry, its flags included.
    std::memset(entry, 0, kFatEntryBytes);
    // Names are cut to six bytes; shorter ones keep the zero padding from memset, and a six-byte
    // name has no terminator.
    std::memcpy(entry + kEntryNameOffset, name.data(), std::min(name.size(), kEntryNameBytes));
    SetEntryU32(index, kEntryStartOffset, m_writeAddress);
    // A file that has not stored anything yet ends where it starts.
    SetEntryU32(index, kEntryEndOffset, m_writeAddress);
    m_configs[index] = std::move(config);
    m_openFile = static_cast<int>(index);
    m_openFileBytes = 0;
    return m_openFile;
}

void CSimRecorder::Append(std::span<const std::uint8_t> bytes) {
    // Bytes are dropped without an open file or before the flash has a data area.
    if (m_openFile < 0 || m_flash.size() <= kDataStart)
        return;
    const auto index = static_cast<std::size_t>(m_openFile);
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Copies only up to the physical end, so a write that crosses it splits. With a 1024-byte
        // ring, writing 300 bytes 100 before the end copies 100, wraps, copies 200 from kDataStart
        // and leaves the end at kDataStart + 200.
        const std::size_t room = m_flash.size() - m_writeAddress;
        const std::size_t count = std::min(room, bytes.size() - done);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(done), count,
                    m_flash.begin() + m_writeAddress);
        done += count;
        m_writeAddress += static_cast<std::uint32_t>(count);
        if (m_writeAddress == m_flash.size()) {
            // On along the ring from the data start.
            m_writeAddress = kDataStart;
            m_fat[index * kFatEntryBytes + kEntryFlagsOffset] |= kFlagWrapped;
        }
    }
    m_openFileBytes += bytes.size();
    // Once the file has written a whole ring's worth, for example 1024 bytes on a 1024-byte ring,
    // its first bytes are gone.
    if (m_openFileBytes >= RingBytes())
        m_fat[index * kFatEntryBytes + kEntryFlagsOffset] |= kFlagOverwritten;
    // After a wrap the end can lie at or below the start; FileBytes tells these cases apart by the
    // wrapped flag.
    SetEntryU32(index, kEntryEndOffset, m_writeAddress);
}

void CSimRecorder::Record(std::span<const std::uint8_t> record) {
    Append(record);
}

int CSimRecorder::AddFile(const std::string& name, const FileConfig& config,
                          std::span<const std::uint8_t> data) {
    const int index = BeginFile(name, config);
    if (index >= 0)
        Append(data);
    // Leaves no file open, not even one begun before this call, so later Record calls go nowhere.
    m_openFile = -1;
    return index;
}

void CSimRecorder::SetWriteAddress(std::uint32_t address) {
    const auto last = static_cast<std::uint32_t>(m_flash.size() - 1);
    // For example, 0 becomes kDataStart and an address past the flash becomes its last byte.
    m_writeAddress = std::clamp(address, kDataStart, last);
}

std::vector<std::uint8_t> CSimRecorder::MeasurementRecords(const CPdConf& config,
                                                           const rd::CalendarTime& firstTime,
                                                           int measurements, int intervalSeconds) {
    // Clamping keeps every record between 1 and 4 beams and between 1 and 128 cells.
    const int beams = std::clamp<int>(config.GetBeamCount(), 1, 4);
    const int cells = std::clamp<int>(config.GetCellCount(), 1, 128);
    const double firstDay = rd::ToDayCount(firstTime);
    std::vector<std::uint8_t> bytes;
    for (int m = 0; m < measurements; ++m) {
        // The sine repeats about every 126 measurements, since 2π / 0.05 ≈ 125.7.
        const double wave = std::sin(m * 0.05);
        rd::SensorRecordFields sensor;
        // Integer division drops 0.1 V each 500 measurements: 12.3 V for the first 500.
        sensor.batteryDecivolts = static_cast<std::uint16_t>(123 - m / 500);
        sensor.headingDecidegrees = 920;
        sensor.temperatureCentidegrees = static_cast<std::int16_t>(1250 + 40 * wave);
        sensor.pressureLowWord = static_cast<std::uint16_t>(1200 + 100 * wave);
        const auto sensorRecord = rd::BuildSensorRecord(sensor);
        bytes.insert(bytes.end(), sensorRecord.begin(), sensorRecord.end());

        rd::VelocityProfileRecordFields profile;
        // Measurement m falls m * intervalSeconds after the first, as a fraction of a day: m = 6
        // at 600 s is 3600 / 86400 ≈ 0.042 day.
        profile.clock = rd::DayCountToBcdClock(firstDay + m * intervalSeconds / 86400.0);
        profile.temperatureCentidegrees = sensor.temperatureCentidegrees;
        profile.batteryDecivolts = sensor.batteryDecivolts;
        profile.soundSpeedDecimetres = 14810;
        profile.beams = beams;
        profile.cells = cells;
        for (int beam = 0; beam < beams; ++beam) {
            for (int cell = 0; cell < cells; ++cell) {
                // Even beams are positive and odd beams negative; with wave 0, beam 1, cell 2
                // gives -(190 + 16) = -206 mm/s.
                const double sign = beam % 2 == 0 ? 1.0 : -1.0;
                profile.velocityMmPerSecond.push_back(
                    static_cast<std::int16_t>(sign * (190 + 8 * cell) * (1.0 + 0.2 * wave)));
                profile.amplitude.push_back(static_cast<std::uint8_t>(180 - 9 * cell));
            }
        }
        const auto profileRecord = rd::BuildVelocityProfileRecord(profile);
        bytes.insert(bytes.end(), profileRecord.begin(), profileRecord.end());
    }
    return bytes;
}

void CSimRecorder::FillFiles(const CPdConf& config) {
    const double now = rd::ToDayCount(rd::LocalNow());
    // No more files than the FAT has entries.
    for (int i = 0; i < m_requestedFiles && i < static_cast<int>(kFatEntries); ++i) {
        const int measurements = kFillFirstMeasurements + i * kFillMoreMeasurementsPerFile;
        // One file a day, the newest ending about now.
        const double firstDay =
            now - (m_requestedFiles - i) + 1.0 - measurements * kFillIntervalSeconds / 86400.0;
        // Rounds down to a whole minute, there being 1440 minutes in a day.
        const rd::CalendarTime first = rd::FromDayCount(std::floor(firstDay * 1440.0) / 1440.0);
        CPdConf fileConfig = config;
        // The names repeat every five files.
        const std::string name = kFillNames[static_cast<std::size_t>(i) % kFillNames.size()];
        fileConfig.SetDeploymentName(name);
        fileConfig.SetDeploymentStartTime(first);
        fileConfig.SetMeasurementIntervalSeconds(kFillIntervalSeconds);
        fileConfig.SetComment("Simulated deployment " + std::to_string(i + 1));
        const auto data = MeasurementRecords(fileConfig, first, measurements, kFillIntervalSeconds);
        AddFile(name, ConfigOf(fileConfig), data);
    }
}

// ---- Reading back ------------------------------------------------------------------

std::vector<std::uint8_t> CSimRecorder::FatImage() const {
    // Works on a copy, so the checksum word never lands in m_fat.
    std::vector<std::uint8_t> image = m_fat;
    std::uint16_t sum = 0;
    // Sums the 255 16-bit words before the checksum word, which is at 510, then XORs in
    // kFatChecksumXor.
    for (std::size_t offset = 0; offset < kFatChecksumOffset; offset += 2)
        sum = static_cast<std::uint16_t>(sum + rd::LoadU16(image.data() + offset));
    std::uint16_t checksum = static_cast<std::uint16_t>(sum ^ kFatChecksumXor);
    if (m_fatChecksumBroken)
        checksum = static_cast<std::uint16_t>(checksum + 1);
    rd::StoreU16(image.data() + kFatChecksumOffset, checksum);
    return image;
}

std::vector<std::uint8_t> CSimRecorder::FileBytes(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= kFatEntries)
        return {};
    const auto i = static_cast<std::size_t>(index);
    const std::uint32_t start = EntryU32(i, kEntryStartOffset);
    const std::uint32_t end = EntryU32(i, kEntryEndOffset);
    const bool wrapped = (m_fat[i * kFatEntryBytes + kEntryFlagsOffset] & kFlagWrapped) != 0;
    // A free entry, or one whose addresses fall outside the flash, holds nothing.
    if (end == 0 || start >= m_flash.size() || end > m_flash.size())
        return {};
    if (end > start)
        return {m_flash.begin() + start, m_flash.begin() + end};
    // Equal ends without a wrap mean nothing was stored. Equal ends with a wrap give the whole
    // ring, and an end below the start gives the two pieces joined.
    if (end == start && !wrapped)
        return {};
    std::vector<std::uint8_t> bytes(m_flash.begin() + start, m_flash.end());
    bytes.insert(bytes.end(), m_flash.begin() + kDataStart, m_flash.begin() + end);
    return bytes;
}

// ---- Commands ------------------------------------------------------------------------

void CSimRecorder::CorruptCrcOnce(int blockNumber) {
    // Counted from the blocks already sent: after 5 blocks, CorruptCrcOnce(2) marks block 7.
    // Numbers below 1 count as 1.
    m_corruptBlocks.insert(m_crcBlocksSent + static_cast<unsigned>(std::max(1, blockNumber)));
}

void CSimRecorder::DropBlockAckOnce(int blockNumber) {
    m_dropAckBlocks.insert(m_crcBlocksSent + static_cast<unsigned>(std::max(1, blockNumber)));
}

bool CSimRecorder::ReadRange(std::uint32_t start, std::uint32_t end,
                             std::vector<std::uint8_t>& out) const {
    // Refuses an empty or reversed range, one past the flash, or one longer than 0xC000 bytes. The
    // end is exclusive, and the area below kDataStart can be read.
    if (end <= start || end > m_flash.size() || end - start > kMaxReadBytes)
        return false;
    out.assign(m_flash.begin() + start, m_flash.begin() + end);
    return true;
}

bool CSimRecorder::Handle(const std::string& command, std::span<const std::uint8_t> payload,
                          std::vector<std::uint8_t>& reply) {
    reply.clear();
    if (command == "RF") {
        reply = FatImage();
        return true;
    }
    if (command == "FO") {
        // The payload must be exactly the four code bytes; the string's terminator is not
        // compared.
        if (payload.size() != 4 || std::memcmp(payload.data(), kFormatConfirmCode, 4) != 0)
            return false;
        Erase();
        return true;
    }
    if (command == "FC") {
        // Hardware, head and user records, then the production and discharge
        // records when the instrument has them; only entries in use.
        const std::uint16_t index = rd::U16At(payload, 0);
        if (index >= kFatEntries || EntryU32(index, kEntryEndOffset) == 0 ||
            m_configs[index].user.empty())
            return false;
        const FileConfig& config = m_configs[index];
        for (const auto* part :
             {&config.hardware, &config.head, &config.user, &config.vyrProd, &config.discharge})
            reply.insert(reply.end(), part->begin(), part->end());
        return true;
    }
    if (command == "DC" || command == "RD") {
        if (command == "DC" && !m_crcReadAvailable)
            return false;
        const std::uint32_t start = rd::U32At(payload, 0);
        const std::uint32_t end = rd::U32At(payload, 4);
        std::vector<std::uint8_t> data;
        if (!ReadRange(start, end, data))
            return false;
        bool dropAck = false;
        std::uint16_t crc = rd::sim::Crc16Xmodem(data);
        // A read of two bytes or fewer is the probe and gets no block number, so pending faults
        // fall on real blocks only.
        if (command == "DC" && end - start > kProbeBytes) {
            ++m_crcBlocksSent;
            // Erasing the number makes each fault fire only once.
            if (m_corruptBlocks.erase(m_crcBlocksSent) != 0)
                crc = static_cast<std::uint16_t>(crc ^ kCorruptCrcXor);
            dropAck = m_dropAckBlocks.erase(m_crcBlocksSent) != 0;
        }
        if (command == "RD")
            ++m_plainReads;
        // With the ACK dropped, the reply starts straight with the data.
        if (!dropAck)
            reply = {kAck, kAck};
        reply.insert(reply.end(), data.begin(), data.end());
        if (command == "DC") {
            std::uint8_t crcBytes[2];
            rd::StoreU16(crcBytes, crc);
            // The CRC follows the data; for a corrupted block it no longer matches those bytes.
            reply.insert(reply.end(), crcBytes, crcBytes + 2);
        }
        return true;
    }
    // Any other command is refused.
    return false;
}
