/*
 * Builds complete record images for the simulated instrument and tests. Each builder takes its
 * length from RecordLengthBytes and gets a zeroed vector from NewRecord. It then stores the raw
 * fields at fixed offsets through StoreU16 and StoreS16, and calls SealRecord last, once every
 * field is in place. The sized builders return the empty vector when NewRecord refuses the length.
 * ScaledS16, ScaledU16 and SplitPressure turn engineering values into those raw integers by
 * rounding and clamping.
 */
#include "data/RecordBuilder.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rd {
namespace {

// The size word counts 16-bit words, so the longest image it can describe is 65535 words, 131070
// bytes.
constexpr std::size_t kMaxRecordBytes = 0xFFFF * 2;

// A zeroed record of the given length, or empty when the size word cannot
// hold it.
std::vector<std::uint8_t> NewRecord(int lengthBytes) {
    // A length of 0, which RecordLengthBytes gives for an unknown id, is refused here, as is
    // anything too short to hold the frame header and checksum.
    if (lengthBytes < static_cast<int>(kFrameHeaderBytes + kFrameChecksumBytes) ||
        static_cast<std::size_t>(lengthBytes) > kMaxRecordBytes)
        return {};
    return std::vector<std::uint8_t>(static_cast<std::size_t>(lengthBytes), 0);
}

void PutClock(std::vector<std::uint8_t>& record, const RecordClockBytes& clock) {
    // The caller's record must reach past kRecordClockOffset plus the six clock bytes; every
    // caller passes a record built for a type that has a clock.
    std::copy(clock.begin(), clock.end(), record.begin() + kRecordClockOffset);
}

void PutU16(std::vector<std::uint8_t>& record, std::size_t offset, std::uint16_t value) {
    StoreU16(record.data() + offset, value);
}

void PutS16(std::vector<std::uint8_t>& record, std::size_t offset, std::int16_t value) {
    StoreS16(record.data() + offset, value);
}

// Copies up to `count` values starting at `offset` (2 bytes each for 16-bit
// values, 1 for bytes); missing values stay zero.
void PutS16Array(std::vector<std::uint8_t>& record, std::size_t offset,
                 const std::vector<std::int16_t>& values, std::size_t count) {
    // Values past the vector's end keep the zero that NewRecord wrote, and values beyond `count`
    // are dropped. For example, 4 values with a count of 6 leave the last two slots zero.
    const std::size_t n = std::min(values.size(), count);
    for (std::size_t i = 0; i < n; ++i)
        StoreS16(record.data() + offset + 2 * i, values[i]);
}

void PutBytes(std::vector<std::uint8_t>& record, std::size_t offset,
              const std::vector<std::uint8_t>& values, std::size_t count) {
    const std::size_t n = std::min(values.size(), count);
    // Every offset passed here is derived from the same beam and cell counts that sized the
    // record, so the copy stays inside the vector.
    std::copy_n(values.begin(), n, record.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Negative counts become zero before the cast to size_t, so a bad count yields no values instead
// of a huge product.
std::size_t ValueCount(int beams, int cells) {
    return static_cast<std::size_t>(std::max(beams, 0)) *
           static_cast<std::size_t>(std::max(cells, 0));
}

} // namespace

// A record that fails these checks is left unsealed without any signal. An odd length is refused
// because the size word stores the length in whole words.
void SealRecord(std::vector<std::uint8_t>& record, std::uint8_t id) {
    if (record.size() < kFrameHeaderBytes + kFrameChecksumBytes || record.size() % 2 != 0 ||
        record.size() > kMaxRecordBytes)
        return;
    record[kFrameSyncOffset] = kRecordSync;
    record[kFrameIdOffset] = id;
    // For example, a 32-byte sensor record gets a size word of 16.
    StoreU16(record.data() + kFrameSizeWordsOffset, static_cast<std::uint16_t>(record.size() / 2));
    SealFrame(record);
}

std::vector<std::uint8_t> BuildSensorRecord(const SensorRecordFields& f) {
    // The sensor, raw block and discharge lengths are fixed at 32, 6148 and 24 bytes, all inside
    // NewRecord's bounds, so these three builders need no empty check.
    auto record = NewRecord(RecordLengthBytes(record_id::kSensor, 0, 0));
    PutU16(record, 4, f.batteryDecivolts);
    PutS16(record, 6, f.headingDecidegrees);
    PutS16(record, 8, f.pitchDecidegrees);
    PutS16(record, 10, f.rollDecidegrees);
    record[12] = f.pressureHighByte;
    record[13] = f.byte13;
    PutU16(record, 14, f.pressureLowWord);
    PutS16(record, 16, f.temperatureCentidegrees);
    PutS16(record, 18, f.magnetometerX);
    PutS16(record, 20, f.magnetometerY);
    PutS16(record, 22, f.magnetometerZ);
    SealRecord(record, record_id::kSensor);
    return record;
}

std::vector<std::uint8_t> BuildRawBlockRecord(const RawBlockRecordFields& f) {
    auto record = NewRecord(RecordLengthBytes(record_id::kRawBlock, 0, 0));
    // The body covers everything between the frame header and the checksum; a shorter body leaves
    // the remaining bytes zero.
    PutBytes(record, kFrameHeaderBytes, f.body,
             record.size() - kFrameHeaderBytes - kFrameChecksumBytes);
    SealRecord(record, record_id::kRawBlock);
    return record;
}

std::vector<std::uint8_t> BuildDischargeRecord(const DischargeRecordFields& f) {
    auto record = NewRecord(RecordLengthBytes(record_id::kDischarge, 0, 0));
    PutClock(record, f.clock);
    // Casting to uint32 keeps the two's-complement bits, so a negative flow survives the split
    // into a high and a low word.
    const auto discharge = static_cast<std::uint32_t>(f.dischargeLitresPerSecond);
    PutU16(record, 10, static_cast<std::uint16_t>(discharge >> 16));
    PutU16(record, 12, static_cast<std::uint16_t>(discharge));
    // Only bits 0 to 47 are stored, most significant word first. For example, 0x000100020003 gives
    // the words 1, 2 and 3 at offsets 14, 16 and 18; bits above 47 are lost.
    PutU16(record, 14, static_cast<std::uint16_t>(f.totalVolumeLitres >> 32));
    PutU16(record, 16, static_cast<std::uint16_t>(f.totalVolumeLitres >> 16));
    PutU16(record, 18, static_cast<std::uint16_t>(f.totalVolumeLitres));
    PutU16(record, 20, f.status);
    SealRecord(record, record_id::kDischarge);
    return record;
}

std::vector<std::uint8_t> BuildAttitudeProfileRecord(const AttitudeProfileRecordFields& f) {
    // The length follows f.id, so the same builder serves both attitude profile ids.
    auto record = NewRecord(RecordLengthBytes(f.id, f.beams, f.cells));
    if (record.empty())
        return record;
    // For example, 3 beams and 10 cells give n = 30. Velocities fill bytes 30 to 89, amplitudes
    // bytes 90 to 119, and the record is 3*30 + 32 = 122 bytes.
    const std::size_t n = ValueCount(f.beams, f.cells);
    PutClock(record, f.clock);
    PutU16(record, 10, f.errorCode);
    PutU16(record, 12, f.analogInput1);
    PutU16(record, 14, f.batteryDecivolts);
    PutU16(record, 16, f.soundSpeedOrAnalogInput2);
    PutS16(record, 18, f.headingDecidegrees);
    PutS16(record, 20, f.pitchDecidegrees);
    PutS16(record, 22, f.rollDecidegrees);
    record[24] = f.pressureHighByte;
    record[25] = f.status;
    PutU16(record, 26, f.pressureLowWord);
    PutS16(record, 28, f.temperatureCentidegrees);
    PutS16Array(record, 30, f.velocityMmPerSecond, n);
    PutBytes(record, 30 + 2 * n, f.amplitude, n);
    SealRecord(record, f.id);
    return record;
}

std::vector<std::uint8_t> BuildThreeCellRecord(const ThreeCellRecordFields& f) {
    // Cells is passed as 0 because RecordLengthBytes uses the fixed kThreeCellRecordCells for this
    // id. With 2 beams, n = 6 and the record is 80 bytes, with correlation at bytes 72 to 77.
    auto record = NewRecord(RecordLengthBytes(record_id::kThreeCell, f.beams, 0));
    if (record.empty())
        return record;
    const std::size_t n = ValueCount(f.beams, kThreeCellRecordCells);
    PutClock(record, f.clock);
    PutU16(record, 10, f.word10);
    PutU16(record, 12, f.errorCode);
    PutU16(record, 14, f.batteryDecivolts);
    PutU16(record, 16, f.soundSpeedDecimetres);
    PutS16(record, 18, f.headingDecidegrees);
    PutS16(record, 20, f.pitchDecidegrees);
    PutS16(record, 22, f.rollDecidegrees);
    record[24] = f.pressureHighByte;
    record[25] = f.status;
    PutU16(record, 26, f.pressureLowWord);
    PutS16(record, 28, f.temperatureCentidegrees);
    PutU16(record, 30, f.analogInput1);
    PutU16(record, 32, f.analogInput2);
    // Bytes 34 to 53 are written by no field and stay zero.
    PutS16Array(record, 54, f.velocityCounts, n);
    PutBytes(record, 54 + 2 * n, f.amplitude, n);
    PutBytes(record, 54 + 3 * n, f.correlationPct, n);
    SealRecord(record, record_id::kThreeCell);
    return record;
}

std::vector<std::uint8_t> BuildVelocityProfileRecord(const VelocityProfileRecordFields& f) {
    auto record = NewRecord(RecordLengthBytes(record_id::kVelocityProfile, f.beams, f.cells));
    if (record.empty())
        return record;
    const std::size_t n = ValueCount(f.beams, f.cells);
    PutClock(record, f.clock);
    PutU16(record, 10, f.errorCode);
    PutS16(record, 12, f.temperatureCentidegrees);
    PutU16(record, 14, f.batteryDecivolts);
    PutU16(record, 16, f.soundSpeedDecimetres);
    // The status byte sits at offset 19; byte 18 and bytes 24 to 27 stay zero.
    record[19] = f.status;
    PutU16(record, 20, f.analogInput1);
    PutU16(record, 22, f.analogInput2);
    PutS16Array(record, 28, f.velocityMmPerSecond, n);
    PutBytes(record, 28 + 2 * n, f.amplitude, n);
    SealRecord(record, record_id::kVelocityProfile);
    return record;
}

std::vector<std::uint8_t> BuildDiagnosticsRecord(const DiagnosticsRecordFields& f) {
    // samplesPerBeam takes the place of cells in the length, so the record is beams*samplesPerBeam
    // + 34 bytes, rounded up to even.
    auto record = NewRecord(RecordLengthBytes(record_id::kDiagnostics, f.beams, f.samplesPerBeam));
    if (record.empty())
        return record;
    const std::size_t n = ValueCount(f.beams, f.samplesPerBeam);
    PutClock(record, f.clock);
    PutU16(record, 10, f.beams);
    PutU16(record, 12, f.blankingMm);
    // The four noise bytes go to offsets 14 to 17 whatever the beam count; bytes 18 to 31 stay
    // zero.
    std::copy(f.noiseAmplitude.begin(), f.noiseAmplitude.end(), record.begin() + 14);
    PutBytes(record, 32, f.samples, n);
    SealRecord(record, record_id::kDiagnostics);
    return record;
}

std::vector<std::uint8_t> BuildStageRecord(const StageRecordFields& f) {
    // The cap keeps the int conversion in range. A count near the cap still gives a length over
    // kMaxRecordBytes, and NewRecord then returns empty.
    const int samples = static_cast<int>(std::min<std::size_t>(f.samples.size(), kMaxRecordBytes));
    // An odd sample count is rounded up by RecordLengthBytes, leaving one zero pad byte. For
    // example, 5 samples give 39 bytes, which becomes 40.
    auto record = NewRecord(RecordLengthBytes(record_id::kStage, 0, samples));
    if (record.empty())
        return record;
    PutU16(record, 4, f.blankingMm);
    PutS16(record, 6, f.pitchDecidegrees);
    PutS16(record, 8, f.rollDecidegrees);
    PutU16(record, 10, f.pressureMillidbar);
    PutS16(record, 12, f.stageMm);
    PutU16(record, 14, f.stageQuality);
    PutU16(record, 16, f.soundSpeedDecimetres);
    PutS16(record, 18, f.pressureStageMm);
    PutU16(record, 20, f.pressureStageQuality);
    PutS16(record, 22, f.stageAboveThresholdPct);
    PutS16(record, 24, f.pressureAboveThresholdPct);
    PutS16(record, 26, f.temperatureCentidegrees);
    PutS16(record, 28, f.spare1);
    PutS16(record, 30, f.spare2);
    PutBytes(record, 32, f.samples, static_cast<std::size_t>(samples));
    SealRecord(record, record_id::kStage);
    return record;
}

namespace {
template <typename Int> Int ScaledTo(double value, double unit) {
    // A zero unit gives an infinity, which the clamp takes to an end of the range, or NaN for a
    // zero value, which the next check turns into 0.
    const double counts = std::round(value / unit); // halves away from zero
    if (std::isnan(counts))
        return 0;
    // Out-of-range counts saturate. For example, ScaledS16(4000.0, 0.1) gives 40000 counts,
    // clamped to 32767, and ScaledU16(-3.0, 0.1) gives -30, clamped to 0.
    return static_cast<Int>(std::clamp(counts, double(std::numeric_limits<Int>::min()),
                                       double(std::numeric_limits<Int>::max())));
}
} // namespace

std::int16_t ScaledS16(double value, double unit) {
    return ScaledTo<std::int16_t>(value, unit);
}
std::uint16_t ScaledU16(double value, double unit) {
    return ScaledTo<std::uint16_t>(value, unit);
}

PressureFields SplitPressure(double pressureDbar) {
    // 24 bits hold at most 16777215 counts, that is 16777.215 dbar; negative pressures become 0.
    constexpr double kMaxCounts = 0xFFFFFF;
    double counts = std::round(pressureDbar / 0.001);
    if (std::isnan(counts))
        counts = 0;
    const auto value = static_cast<std::uint32_t>(std::clamp(counts, 0.0, kMaxCounts));
    // For example, 100 dbar is 100000 counts, 0x186A0, which splits into a high byte of 1 and a
    // low word of 0x86A0 (34464).
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint16_t>(value)};
}

} // namespace rd
