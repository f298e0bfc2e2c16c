/*
 * Turns each measurement record into values kept in one CurrentValues, chosen by the record's id
 * byte. Profile records fill the per-cell velocity and amplitude arrays (and correlation, for the
 * three-cell record only), then the per-cell means. Diagnostics records set the noise levels that
 * later profiles subtract. Stage and discharge records set their scalar results. The beam count
 * stored by Configure (3 until then) sets the stride of every profile array, and Configure also
 * sets the three-cell record's velocity scale.
 */
#include "data/CCurrentData.h"

#include "platform/ByteOrder.h"

#include <algorithm>

namespace {

using Bytes = std::span<const std::uint8_t>;

// Conversion factors: millimetres to metres, pressure counts to dbar, and litres to cubic metres.
constexpr double kMetresPerMillimetre = 0.001;
constexpr double kMillidbar = 0.001;
constexpr double kCubicMetresPerLitre = 0.001;
// Amplitude counts above the noise level to dB.
constexpr double kDbPerCount = 0.43;

// Attitude profile record (0x21, 0x28) and three-cell record (0x2A).
constexpr std::size_t kProfilePressureHighOffset = 24;
constexpr std::size_t kProfilePressureLowOffset = 26;
constexpr std::size_t kAttitudeVelocityOffset = 30;
// The three-cell record's velocities start 24 bytes further in than the attitude profile's.
constexpr std::size_t kThreeCellVelocityOffset = 54;

// Velocity profile record (0x40).
constexpr std::size_t kVelocityErrorOffset = 10;
constexpr std::size_t kVelocityVelocityOffset = 28;

// Discharge record (0x09): multi-word values most significant word first.
constexpr std::size_t kDischargeClockOffset = 4;
constexpr std::size_t kDischargeHighOffset = 10;
constexpr std::size_t kDischargeLowOffset = 12;
constexpr std::size_t kVolumeHighOffset = 14;
constexpr std::size_t kVolumeMiddleOffset = 16;
constexpr std::size_t kVolumeLowOffset = 18;
constexpr std::size_t kDischargeStatusOffset = 20;

// Diagnostics record (0x41).
constexpr std::size_t kNoiseAmplitudeOffset = 14;

// Stage record (0x42).
constexpr std::size_t kStageBlankingOffset = 4;
constexpr std::size_t kStagePressureOffset = 10;
constexpr std::size_t kStageOffset = 12;
constexpr std::size_t kStageQualityOffset = 14;
constexpr std::size_t kPressureStageOffset = 18;
constexpr std::size_t kPressureStageQualityOffset = 20;

// Length the record's size word announces, held to the bytes actually given.
int RecordLength(Bytes record) {
    // A size word of 0, or one claiming more bytes than the span holds, falls back to the span's
    // length. For example, an announced 200 with 150 bytes given yields 150. The result is capped
    // at the largest int before the cast.
    const std::size_t announced = rd::RecordSizeBytes(record);
    const std::size_t length =
        announced != 0 && announced <= record.size() ? announced : record.size();
    return static_cast<int>(std::min<std::size_t>(length, 0x7FFFFFFF));
}

} // namespace

// Starts with one cell and the default beam count until Configure is called.
CCurrentData::CCurrentData() : CDataRecord("Current data") {
    m_values.cells = kDefaultCells;
}

void CCurrentData::Configure(int beams, int cells, double velocityScaleMps) {
    // Resetting first means no value from an earlier configuration survives, noise levels
    // included.
    m_values = CurrentValues{};
    m_beams = std::max(beams, 0);
    m_configuredCells = std::max(cells, 0);
    m_velocityScaleMps = velocityScaleMps;
    m_values.cells = std::min(m_configuredCells, rd::kMaxCells);
}

int CCurrentData::StoredBeams() const {
    // Arrays hold at most kMaxBeams beams, while m_beams may be larger and still sets the record
    // stride.
    return std::min(m_beams, rd::kMaxBeams);
}

void CCurrentData::Decode(std::span<const std::uint8_t> record,
                          const std::optional<rd::CalendarTime>& displayTime) {
    // Every id reaches the final line, so decoded becomes true even for an id this switch ignores.
    const std::uint8_t id = rd::U8At(record, rd::kFrameIdOffset);
    switch (id) {
    case rd::record_id::kDischarge:
        DecodeDischarge(record);
        break;
    case rd::record_id::kAttitudeProfile:
    case rd::record_id::kAttitudeProfileAlt:
        SetTimes(record, displayTime);
        // Attitude and velocity profiles derive their cell count from the record length and the
        // configured beam count; the three-cell record always carries a fixed count.
        DecodeProfile(record, {kAttitudeVelocityOffset, false,
                               rd::CellsFromLength(id, RecordLength(record), m_beams),
                               rd::kVelocityScaleMillimetre});
        DecodePressure(record);
        break;
    case rd::record_id::kThreeCell:
        SetTimes(record, displayTime);
        DecodeProfile(record, {kThreeCellVelocityOffset, true, rd::kThreeCellRecordCells,
                               m_velocityScaleMps});
        DecodePressure(record);
        break;
    case rd::record_id::kVelocityProfile:
        SetTimes(record, displayTime);
        DecodeProfile(record, {kVelocityVelocityOffset, false,
                               rd::CellsFromLength(id, RecordLength(record), m_beams),
                               rd::kVelocityScaleMillimetre});
        // Only the velocity profile record sets the error code; other records leave the last one
        // in place.
        m_values.errorCode = rd::U16At(record, kVelocityErrorOffset);
        break;
    case rd::record_id::kDiagnostics:
        DecodeDiagnostics(record);
        break;
    case rd::record_id::kStage:
        DecodeStage(record);
        break;
    default:
        break;
    }
    m_values.decoded = true;
}

void CCurrentData::SetTimes(Bytes record, const std::optional<rd::CalendarTime>& displayTime) {
    m_values.recordTime = rd::RecordClock(record);
    // Without a separate display time, the record's own clock is shown.
    m_values.displayTime = displayTime.value_or(m_values.recordTime);
}

void CCurrentData::DecodeProfile(Bytes record, const ProfileLayout& layout) {
    // Arrays are beam-major: element k*cells + j is beam k, cell j. The
    // offsets follow what the record carries; only the first kMaxBeams beams
    // and kMaxCells cells are stored, the rest of a larger record is ignored.
    const std::size_t recordCells = static_cast<std::size_t>(std::max(layout.cells, 0));
    // For example, with 3 configured beams and 10 cells, values is 30. Velocities fill 60 bytes
    // from velocityOffset, amplitudes start at +60 and correlations at +90. Beam 1, cell 4 is
    // index 14, so its velocity is at velocityOffset+28 and its amplitude at +74.
    const std::size_t values = static_cast<std::size_t>(m_beams) * recordCells;
    const std::size_t amplitudeOffset = layout.velocityOffset + 2 * values;
    const std::size_t correlationOffset = layout.velocityOffset + 3 * values;
    const int beams = StoredBeams();
    // Stored cells are capped at kMaxCells, but the stride through the record stays recordCells,
    // so later beams are still read from the right place.
    const int cells = std::min(layout.cells, rd::kMaxCells);
    m_values.cells = std::max(cells, 0);
    for (int k = 0; k < beams; ++k) {
        for (int j = 0; j < m_values.cells; ++j) {
            const std::size_t index = static_cast<std::size_t>(k) * recordCells + j;
            CellValues& cell = m_values.cell[j];
            cell.velocityMps[k] =
                rd::S16At(record, layout.velocityOffset + 2 * index) * layout.velocityScaleMps;
            cell.amplitude[k] = rd::U8At(record, amplitudeOffset + index);
            // The dB value uses the last diagnostics record's noise level for the same beam. For
            // example, amplitude 120 over noise 30 gives 90 * 0.43 = 38.7. An amplitude below the
            // noise gives a negative value.
            cell.amplitudeDb[k] =
                (static_cast<int>(cell.amplitude[k]) - m_values.noiseAmplitude[k]) * kDbPerCount;
            if (layout.hasCorrelation)
                cell.correlationPct[k] = rd::U8At(record, correlationOffset + index);
        }
    }
    // Means are recomputed after every profile, over the stored beams and the current cell count.
    ComputeCellMeans();
}

void CCurrentData::ComputeCellMeans() {
    const int beams = StoredBeams();
    // Without beams there is nothing to average (and nothing to divide by).
    if (beams == 0)
        return;
    for (int j = 0; j < m_values.cells; ++j) {
        CellValues& cell = m_values.cell[j];
        std::uint16_t amplitudeSum = 0;
        double dbSum = 0.0;
        for (int k = 0; k < beams; ++k) {
            amplitudeSum = static_cast<std::uint16_t>(amplitudeSum + cell.amplitude[k]);
            dbSum += cell.amplitudeDb[k];
        }
        // Integer division truncates: amplitudes 100, 101 and 103 over 3 beams give 304 / 3 = 101.
        cell.meanAmplitude = static_cast<std::uint16_t>(amplitudeSum / beams);
        cell.meanAmplitudeDb = dbSum / beams;
    }
}

void CCurrentData::DecodePressure(Bytes record) {
    // A 24-bit count from a high byte and a low word. For example, high 1 and low 34464 give
    // 100000 counts, which is 100.0 dbar.
    const std::uint32_t counts =
        static_cast<std::uint32_t>(rd::U8At(record, kProfilePressureHighOffset)) * 65536u +
        rd::U16At(record, kProfilePressureLowOffset);
    m_values.pressureDbar = counts * kMillidbar;
}

void CCurrentData::DecodeDischarge(Bytes record) {
    // A record too short to reach the clock hands an empty span to the BCD decoder.
    m_values.dischargeTime = rd::DecodeBcdClock(
        record.size() > kDischargeClockOffset ? record.subspan(kDischargeClockOffset) : Bytes{});
    const std::uint32_t discharge =
        (static_cast<std::uint32_t>(rd::U16At(record, kDischargeHighOffset)) << 16) |
        rd::U16At(record, kDischargeLowOffset);
    // The two words form a signed 32-bit value. For example, high 0xFFFF and low 0xFC18 give
    // -1000, which is -1.0.
    m_values.dischargeM3s = static_cast<std::int32_t>(discharge) * kCubicMetresPerLitre;
    // Three words form a 48-bit volume, most significant word first.
    const std::uint64_t volume =
        (static_cast<std::uint64_t>(rd::U16At(record, kVolumeHighOffset)) << 32) |
        (static_cast<std::uint64_t>(rd::U16At(record, kVolumeMiddleOffset)) << 16) |
        rd::U16At(record, kVolumeLowOffset);
    m_values.totalVolumeM3 = static_cast<double>(volume) * kCubicMetresPerLitre;
    m_values.dischargeStatus = rd::U16At(record, kDischargeStatusOffset);
}

void CCurrentData::DecodeDiagnostics(Bytes record) {
    // Always reads kMaxBeams consecutive bytes, one per beam, whatever the configured beam count.
    for (int k = 0; k < rd::kMaxBeams; ++k)
        m_values.noiseAmplitude[k] = rd::U8At(record, kNoiseAmplitudeOffset + k);
}

void CCurrentData::DecodeStage(Bytes record) {
    // The stage record also sets the pressure, overwriting the value left by the last profile
    // record.
    m_values.pressureDbar = rd::U16At(record, kStagePressureOffset) * kMillidbar;
    m_values.blankingM = rd::U16At(record, kStageBlankingOffset) * kMetresPerMillimetre;
    m_values.stageM = rd::S16At(record, kStageOffset) * kMetresPerMillimetre;
    m_values.stageQuality = rd::U16At(record, kStageQualityOffset);
    m_values.pressureStageM = rd::S16At(record, kPressureStageOffset) * kMetresPerMillimetre;
    m_values.pressureStageQuality = rd::U16At(record, kPressureStageQualityOffset);
}
