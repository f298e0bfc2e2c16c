// The measurements of a measuring instrument: every measurement interval a
// sensor record, a velocity profile, and, as the user configuration enables
// them, a stage record and a discharge record; a diagnostics record every
// diagnostics interval. Values are plausible for a small river and vary a
// little from one measurement to the next (seeded noise).

#include "CSimInstrument.h"

#include "CSimRecorder.h"
#include "data/RecordBuilder.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cmath>

using namespace rd::sim;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeamAngleRad = 25.0 * kPi / 180.0;
constexpr double kMeanVelocityMps = 0.45;
constexpr double kCrossVelocityMps = 0.05;
constexpr double kSoundSpeedMps = 1481.0;
constexpr double kTemperatureC = 12.5;
constexpr double kBatteryV = 12.3;
constexpr double kHeadingDeg = 92.0;
constexpr double kPressureDbar = 1.2;
// The water level swings slowly around its mean over half a day.
constexpr double kMeanLevelM = 1.85;
constexpr double kLevelSwingM = 0.15;
constexpr int kStageSamples = 16;
constexpr int kDiagnosticsSamplesPerBeam = 32;
// This is both the noise figure reported for each active beam and the floor of every diagnostics
// sample curve.
constexpr std::uint8_t kNoiseAmplitude = 30;

std::uint8_t ClampByte(double value) {
    // Rounds to the nearest integer and then clamps, so 262.4 gives 255 and -3 gives 0.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

double CSimInstrument::Noise(double amplitude) {
    // Each call advances m_random, so adding, removing or reordering Noise calls shifts every
    // value that follows.
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    return amplitude * unit(m_random);
}

double CSimInstrument::WaterLevelM(double dayCount) const {
    // The factor 2 gives two cycles per day, so the level stays within 1.70 to 2.00 m; a day
    // fraction of 0.125 gives sin(π/2) = 1, which is 2.00 m.
    return kMeanLevelM + kLevelSwingM * std::sin(2.0 * kPi * dayCount * 2.0);
}

void CSimInstrument::EmitMeasurement(Clock::time_point now) {
    // Runs with m_mutex held, because it calls the Locked helpers.
    const double dayCount = InstrumentDayCountLocked();
    const rd::CalendarTime time = rd::FromDayCount(dayCount);
    // The range check (AA) sends a diagnostics record, the level check (CS)
    // a stage record and the test (DD) a raw block with every measurement.
    const bool rangeCheck = m_streamOnline && m_startCommand == "AA";
    const bool levelCheck = m_streamOnline && m_startCommand == "CS";
    const bool test = m_streamOnline && m_startCommand == "DD";
    std::vector<std::vector<std::uint8_t>> records;
    // Online SS, ST and CS starts get the record modelled from the sensor options and calibration
    // words; every other case gets the fixed noisy record.
    const bool modelSensors = m_streamOnline && (m_startCommand == "SS" || m_startCommand == "ST" ||
                                                 m_startCommand == "CS");
    records.push_back(modelSensors ? MakeModelSensorRecord(now) : MakeSensorRecord());
    if (m_startCommand == "SS") // the compass calibration streams sensor records only
        records.resize(1);
    // With sensor streaming off, only the sensor record is dropped; the records after it are still
    // added.
    if (!m_options.sensors.streaming)
        records.clear();
    records.push_back(MakeVelocityProfileRecord(time));
    if (m_config.GetLevelEnabled() || levelCheck)
        records.push_back(MakeStageRecord());
    if (m_config.GetDischargeEnabled())
        records.push_back(MakeDischargeRecord(time));
    // An online range check sends diagnostics with every measurement. Otherwise diagnostics go out
    // once their deadline is reached, and the next deadline is counted from now, at least 1 s
    // scaled.
    if (rangeCheck || (m_config.GetDiagnosticsEnabled() && now >= m_nextDiagnostics)) {
        records.push_back(MakeDiagnosticsRecord(time));
        const auto interval = std::max<std::uint32_t>(1, m_config.GetDiagnosticsIntervalSeconds());
        m_nextDiagnostics = now + ScaledSeconds(interval);
    }
    if (test)
        records.push_back(MakeRawBlockRecord());
    // Online records are queued to the line and counted; offline ones go to the recorder.
    for (auto& record : records) {
        if (m_streamOnline) {
            ++m_stats.recordsStreamed;
            Queue(std::move(record), {}, /*isRecord=*/true);
        } else {
            m_recorder->Record(record);
        }
    }
    // Keep the interval's phase: the next measurement is due one interval
    // after this one was, however late this one ran.
    const auto interval = ScaledSeconds(MeasurementIntervalSeconds());
    m_nextMeasurement += interval;
    // With a 10 s interval, due at 100 and run at 103, the next is due at 110. Run at 125, 110 has
    // already passed, so it becomes 135, and missed measurements are skipped rather than sent in a
    // burst.
    if (m_nextMeasurement <= now)
        m_nextMeasurement = now + interval;
    m_changed.notify_all();
}

// Ignores the sensor options. The magnetometer Y and Z values match the field constants of the
// modelled record, and the int16 casts truncate toward zero.
std::vector<std::uint8_t> CSimInstrument::MakeSensorRecord() {
    rd::SensorRecordFields fields;
    fields.batteryDecivolts = rd::ScaledU16(kBatteryV + Noise(0.05), 0.1);
    fields.headingDecidegrees = rd::ScaledS16(kHeadingDeg + Noise(0.5), 0.1);
    fields.pitchDecidegrees = rd::ScaledS16(1.2 + Noise(0.2), 0.1);
    fields.rollDecidegrees = rd::ScaledS16(-0.8 + Noise(0.2), 0.1);
    const auto pressure = rd::SplitPressure(kPressureDbar + Noise(0.01));
    fields.pressureHighByte = pressure.highByte;
    fields.pressureLowWord = pressure.lowWord;
    fields.temperatureCentidegrees = rd::ScaledS16(kTemperatureC + Noise(0.05), 0.01);
    fields.magnetometerX = static_cast<std::int16_t>(-20 + Noise(15));
    fields.magnetometerY = static_cast<std::int16_t>(2150 + Noise(15));
    fields.magnetometerZ = static_cast<std::int16_t>(-4100 + Noise(15));
    return rd::BuildSensorRecord(fields);
}

std::vector<std::uint8_t> CSimInstrument::MakeVelocityProfileRecord(const rd::CalendarTime& time) {
    rd::VelocityProfileRecordFields fields;
    fields.clock = rd::EncodeBcdClock(time);
    fields.temperatureCentidegrees = rd::ScaledS16(kTemperatureC + Noise(0.05), 0.01);
    fields.batteryDecivolts = rd::ScaledU16(kBatteryV + Noise(0.05), 0.1);
    fields.soundSpeedDecimetres = rd::ScaledU16(kSoundSpeedMps + Noise(0.2), 0.1);
    // The beam and cell counts are clamped so the arrays stay within 4 × 128 values. Values are
    // stored beam by beam: with 20 cells, beam 1 cell 3 is index 23.
    fields.beams = std::clamp<int>(m_config.GetBeamCount(), 1, 4);
    fields.cells = std::clamp<int>(m_config.GetCellCount(), 1, 128);
    const int n = fields.beams * fields.cells;
    fields.velocityMmPerSecond.resize(static_cast<std::size_t>(n));
    fields.amplitude.resize(static_cast<std::size_t>(n));
    for (int beam = 0; beam < fields.beams; ++beam) {
        // Beams alternate either side of the channel axis.
        const double side = beam % 2 == 0 ? 1.0 : -1.0;
        for (int cell = 0; cell < fields.cells; ++cell) {
            // Faster towards mid-river, weaker echoes further out.
            const double across = (cell + 0.5) / fields.cells;
            // The profile runs from 0.7 × 0.45 = 0.315 m/s at the ends to 1.3 × 0.45 = 0.585 m/s
            // at mid-river.
            const double u = kMeanVelocityMps * (0.7 + 0.6 * std::sin(kPi * across));
            const double v = kCrossVelocityMps;
            // The along-beam component: at mid-river on beam 0, 0.585 × cos 25° ≈ 0.530 plus 0.05
            // × sin 25° ≈ 0.021 gives about 0.551 m/s, or 551 mm/s.
            const double along =
                u * std::cos(kBeamAngleRad) + side * v * std::sin(kBeamAngleRad) + Noise(0.02);
            const auto index = static_cast<std::size_t>(beam * fields.cells + cell);
            fields.velocityMmPerSecond[index] = rd::ScaledS16(along, 0.001);
            // Amplitude falls 9 counts per cell and clamps to 0 from cell 18 on (160 - 162 = -2).
            fields.amplitude[index] = ClampByte(160.0 - 9.0 * cell + Noise(3.0));
        }
    }
    return rd::BuildVelocityProfileRecord(fields);
}

std::vector<std::uint8_t> CSimInstrument::MakeStageRecord() {
    const double levelM = WaterLevelM(InstrumentDayCountLocked());
    rd::StageRecordFields fields;
    fields.blankingMm = 100;
    fields.pitchDecidegrees = rd::ScaledS16(1.2 + Noise(0.2), 0.1);
    fields.rollDecidegrees = rd::ScaledS16(-0.8 + Noise(0.2), 0.1);
    fields.pressureMillidbar = rd::ScaledU16(kPressureDbar + Noise(0.01), 0.001);
    fields.stageMm = rd::ScaledS16(levelM + Noise(0.003), 0.001);
    fields.stageQuality = static_cast<std::uint16_t>(210 + Noise(10));
    fields.soundSpeedDecimetres = rd::ScaledU16(kSoundSpeedMps + Noise(0.2), 0.1);
    // The pressure stage sits 1 cm below the acoustic stage.
    fields.pressureStageMm = rd::ScaledS16(levelM - 0.01 + Noise(0.005), 0.001);
    fields.pressureStageQuality = static_cast<std::uint16_t>(190 + Noise(10));
    fields.stageAboveThresholdPct = static_cast<std::int16_t>(95 + Noise(4));
    fields.pressureAboveThresholdPct = static_cast<std::int16_t>(98 + Noise(2));
    fields.temperatureCentidegrees = rd::ScaledS16(kTemperatureC + Noise(0.05), 0.01);
    for (int i = 0; i < kStageSamples; ++i)
        fields.samples.push_back(
            ClampByte(40.0 + 180.0 * std::exp(-0.5 * (i - 9) * (i - 9)) + Noise(4.0)));
    return rd::BuildStageRecord(fields);
}

std::vector<std::uint8_t> CSimInstrument::MakeDischargeRecord(const rd::CalendarTime& time) {
    // Discharge = k*A(level) * mean velocity, k*A interpolated in the table.
    const double levelM = WaterLevelM(InstrumentDayCountLocked());
    // At most 20 table entries are used. Levels are read in mm and kA in tenths of m², and each is
    // scaled to metres and m². When segments overlap, the last one containing the level wins; a
    // level outside the table leaves kA at 0, and so the discharge at 0.
    const int entries = std::min<int>(m_config.GetKaEntryCount(), 20);
    double kaM2 = 0.0;
    for (int i = 1; i < entries; ++i) {
        const double l0 = m_config.GetKaLevelMm(static_cast<std::size_t>(i - 1)) * 0.001;
        const double l1 = m_config.GetKaLevelMm(static_cast<std::size_t>(i)) * 0.001;
        const double k0 = m_config.GetKaValueTenthM2(static_cast<std::size_t>(i - 1)) * 0.1;
        const double k1 = m_config.GetKaValueTenthM2(static_cast<std::size_t>(i)) * 0.1;
        if (l1 > l0 && levelM >= l0 && levelM <= l1)
            kaM2 = k0 + (k1 - k0) * (levelM - l0) / (l1 - l0);
    }
    // With the default table at 1.85 m: 17.425 m² × 0.45 m/s ≈ 7.84 m³/s, which is reported as
    // about 7841 L/s before noise.
    const double dischargeM3s = kaM2 * kMeanVelocityMps * (1.0 + Noise(0.02));
    // A running total across calls: each measurement adds its discharge times the interval in
    // instrument seconds.
    m_totalVolumeM3 += dischargeM3s * MeasurementIntervalSeconds();
    rd::DischargeRecordFields fields;
    fields.clock = rd::EncodeBcdClock(time);
    fields.dischargeLitresPerSecond = static_cast<std::int32_t>(std::lround(dischargeM3s * 1000.0));
    fields.totalVolumeLitres = static_cast<std::uint64_t>(std::llround(m_totalVolumeM3 * 1000.0));
    fields.status = 0;
    return rd::BuildDischargeRecord(fields);
}

std::vector<std::uint8_t> CSimInstrument::MakeDiagnosticsRecord(const rd::CalendarTime& time) {
    rd::DiagnosticsRecordFields fields;
    fields.clock = rd::EncodeBcdClock(time);
    fields.beams = static_cast<std::uint16_t>(std::clamp<int>(m_config.GetBeamCount(), 1, 4));
    fields.blankingMm = 500;
    for (std::size_t beam = 0; beam < fields.noiseAmplitude.size(); ++beam)
        fields.noiseAmplitude[beam] = beam < fields.beams ? kNoiseAmplitude : 0;
    fields.samplesPerBeam = kDiagnosticsSamplesPerBeam;
    for (int beam = 0; beam < fields.beams; ++beam)
        for (int i = 0; i < kDiagnosticsSamplesPerBeam; ++i)
            fields.samples.push_back(
                ClampByte(kNoiseAmplitude + 170.0 * std::exp(-0.12 * i) + Noise(3.0)));
    return rd::BuildDiagnosticsRecord(fields);
}

std::vector<std::uint8_t> CSimInstrument::MakeRawBlockRecord() {
    // Sine and cosine samples of the test signal as word triples from record
    // offset 6 on: a noisy circle.
    constexpr std::size_t kRecordBytes = 6148;
    constexpr std::size_t kBodyOffset = 4;
    constexpr std::size_t kChecksumBytes = 2;
    constexpr std::size_t kTriplesOffset = 6;
    constexpr std::size_t kTripleBytes = 6;
    constexpr double kRadiusCounts = 12000.0;
    rd::RawBlockRecordFields fields;
    // The body is 6148 - 4 - 2 = 6142 bytes. The first triple begins at body byte 2 (record offset
    // 6), which gives (6142 - 2) / 6 = 1023 whole triples.
    fields.body.assign(kRecordBytes - kBodyOffset - kChecksumBytes, 0);
    const std::size_t first = kTriplesOffset - kBodyOffset;
    const std::size_t triples = (fields.body.size() - first) / kTripleBytes;
    for (std::size_t k = 0; k < triples; ++k) {
        const double angle = 2.0 * kPi * static_cast<double>(k) / static_cast<double>(triples);
        std::uint8_t* triple = &fields.body[first + k * kTripleBytes];
        // Only the first two words of each triple are written, and the third stays zero. A radius
        // of 12000 plus at most 200 of noise stays within int16.
        rd::StoreS16(triple, rd::ScaledS16(kRadiusCounts * std::sin(angle) + Noise(200.0), 1.0));
        rd::StoreS16(triple + 2,
                     rd::ScaledS16(kRadiusCounts * std::cos(angle) + Noise(200.0), 1.0));
    }
    return rd::BuildRawBlockRecord(fields);
}
