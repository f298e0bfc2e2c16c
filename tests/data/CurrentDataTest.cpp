/*
 * Checks CCurrentData, which decodes velocity profile, attitude profile, three-cell, diagnostics,
 * discharge and stage records into one CurrentValues read through Values(). Records are built from
 * field structs with the RecordBuilder helpers. The order of calls matters: Configure sets beams,
 * cells and the velocity scale and clears earlier decoded values, a diagnostics record supplies
 * the per-beam noise that later profiles subtract, and discharge and stage records leave profile
 * values as they were. Decode takes an optional caller time that becomes the display time; without
 * it, the record clock is used.
 */
#include "data/CCurrentData.h"
#include "data/RecordBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace rd;

// Time passed by the caller to Decode; it differs from kClockTime, so each check can tell which of
// the two a field took.
const CalendarTime kCallerTime{2025, 3, 0, 14, 10, 20, 30, 400};
const BcdClock kClock{0x05, 0x06, 0x07, 0x08, 0x24, 0x09}; // 2024-09-07 08:05:06
// kClock as the decoder reports it; record and display times are compared with it.
const CalendarTime kClockTime{2024, 9, 0, 7, 8, 5, 6, 0};

// Beam-major values with a recognisable pattern: beam k, cell j -> base + 100k + j.
std::vector<std::int16_t> Velocities(int beams, int cells, int base) {
    // Values are laid out beam-major: beam k, cell j sits at index k * cells + j, so base -50,
    // beam 1, cell 3 gives 53.
    std::vector<std::int16_t> v;
    for (int k = 0; k < beams; ++k)
        for (int j = 0; j < cells; ++j)
            v.push_back(static_cast<std::int16_t>(base + 100 * k + j));
    return v;
}

// Same beam-major layout as Velocities, with a step of 40 per beam. The cast wraps past 255, so
// base + 40 * (beams - 1) + cells must stay below 256 wherever exact values are checked.
std::vector<std::uint8_t> Bytes(int beams, int cells, int base) {
    std::vector<std::uint8_t> v;
    for (int k = 0; k < beams; ++k)
        for (int j = 0; j < cells; ++j)
            v.push_back(static_cast<std::uint8_t>(base + 40 * k + j));
    return v;
}

// Velocities start at -50 and amplitudes at 60, so beam 1 has velocity 50 + j and amplitude 100 +
// j.
VelocityProfileRecordFields VelocityProfile(int beams, int cells) {
    VelocityProfileRecordFields f;
    f.clock = kClock;
    f.errorCode = 0x0A0B;
    f.beams = beams;
    f.cells = cells;
    f.velocityMmPerSecond = Velocities(beams, cells, -50);
    f.amplitude = Bytes(beams, cells, 60);
    return f;
}

// Diagnostics record for four beams; the following profiles subtract its noise amplitudes when
// computing dB levels.
std::vector<std::uint8_t> Diagnostics(std::array<std::uint8_t, 4> noise) {
    DiagnosticsRecordFields f;
    f.clock = kClock;
    f.beams = 4;
    f.samplesPerBeam = 3;
    f.noiseAmplitude = noise;
    return BuildDiagnosticsRecord(f);
}

// Configure after decoding resets the decoded state: the flag, noise, velocities and error code
// return to zero, while cells, beams and scale take the new values.
TEST(CurrentData, ConstructedAndConfigured) {
    CCurrentData data;
    EXPECT_EQ(data.Beams(), 3);
    EXPECT_EQ(data.Values().cells, 1);
    EXPECT_EQ(data.VelocityScaleMps(), 0.001);
    EXPECT_FALSE(data.Values().decoded);

    data.Decode(Diagnostics({1, 2, 3, 4}));
    data.Decode(BuildVelocityProfileRecord(VelocityProfile(3, 5)));
    data.Configure(2, 9, 0.0001);
    const CurrentValues& v = data.Values();
    EXPECT_FALSE(v.decoded);
    EXPECT_EQ(v.cells, 9);
    EXPECT_EQ(v.noiseAmplitude[3], 0);
    EXPECT_EQ(v.cell[0].velocityMps[0], 0.0);
    EXPECT_EQ(v.errorCode, 0);
    EXPECT_EQ(data.Beams(), 2);
    EXPECT_EQ(data.VelocityScaleMps(), 0.0001);
}

// Only two beams are configured, so the third beam's velocity stays 0. Amplitude in dB is
// (amplitude - that beam's noise) * 0.43; for example, cell 0 of beam 0 gives (60 - 30) * 0.43 =
// 12.9.
TEST(CurrentData, VelocityProfileBeamMajorWithNoiseAndMeans) {
    CCurrentData data;
    data.Configure(2, 1);
    data.Decode(Diagnostics({30, 10, 99, 99}));
    data.Decode(BuildVelocityProfileRecord(VelocityProfile(2, 9)), kCallerTime);
    const CurrentValues& v = data.Values();
    EXPECT_EQ(v.cells, 9);
    EXPECT_EQ(v.errorCode, 0x0A0B);
    EXPECT_EQ(v.recordTime, kClockTime);
    EXPECT_EQ(v.displayTime, kCallerTime);
    for (int j = 0; j < 9; ++j) {
        SCOPED_TRACE(j);
        const CellValues& cell = v.cell[j];
        EXPECT_DOUBLE_EQ(cell.velocityMps[0], (-50 + j) * 0.001);
        EXPECT_DOUBLE_EQ(cell.velocityMps[1], (50 + j) * 0.001);
        EXPECT_EQ(cell.amplitude[0], 60 + j);
        EXPECT_EQ(cell.amplitude[1], 100 + j);
        EXPECT_DOUBLE_EQ(cell.amplitudeDb[0], (60 + j - 30) * 0.43);
        EXPECT_DOUBLE_EQ(cell.amplitudeDb[1], (100 + j - 10) * 0.43);
        // Integer mean over the configured beams: (60 + j + 100 + j) / 2 = 80 + j.
        EXPECT_EQ(cell.meanAmplitude, (160 + 2 * j) / 2);
        EXPECT_DOUBLE_EQ(cell.meanAmplitudeDb, (cell.amplitudeDb[0] + cell.amplitudeDb[1]) / 2);
        EXPECT_EQ(cell.velocityMps[2], 0.0);
    }
}

// Profile and attitude words are in mm/s whatever scale is configured, so -1 gives -0.001 m/s.
// Three-cell words use the configured scale, so -1 gives -0.0001 or -0.001, and -32768 gives
// -3.2768.
TEST(CurrentData, ScaledValuesOfSingleWords) {
    struct Case {
        const char* what;
        std::uint8_t id;
        double scale;
        std::int16_t velocity;
        double expectedMps;
    };
    const Case cases[] = {
        {"profile 0xFFFF", record_id::kVelocityProfile, 0.0001, -1, -0.001},
        {"profile ignores scale", record_id::kVelocityProfile, 0.0001, 1500, 1.5},
        {"attitude 0xFFFF", record_id::kAttitudeProfile, 0.0001, -1, -0.001},
        {"attitude 0x28", record_id::kAttitudeProfileAlt, 0.0001, 32767, 32.767},
        {"three-cell tenth mm", record_id::kThreeCell, 0.0001, -1, -0.0001},
        {"three-cell mm", record_id::kThreeCell, 0.001, -1, -0.001},
        {"three-cell minimum", record_id::kThreeCell, 0.0001, -32768, -3.2768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCurrentData data;
        data.Configure(2, 1, c.scale);
        std::vector<std::uint8_t> record;
        // Each record kind has its own builder; every case carries two beams and one velocity
        // word.
        if (c.id == record_id::kVelocityProfile) {
            VelocityProfileRecordFields f;
            f.beams = 2;
            f.velocityMmPerSecond = {c.velocity};
            record = BuildVelocityProfileRecord(f);
        } else if (c.id == record_id::kThreeCell) {
            ThreeCellRecordFields f;
            f.beams = 2;
            f.velocityCounts = {c.velocity};
            record = BuildThreeCellRecord(f);
        } else {
            AttitudeProfileRecordFields f;
            f.id = c.id;
            f.beams = 2;
            f.velocityMmPerSecond = {c.velocity};
            record = BuildAttitudeProfileRecord(f);
        }
        data.Decode(record);
        EXPECT_DOUBLE_EQ(data.Values().cell[0].velocityMps[0], c.expectedMps);
    }
}

// With noise 30 on beam 0, (130 - 30) * 0.43 = 43 dB.
TEST(CurrentData, NoiseOfThirtyAndAmplitudeOf130IsFortyThreeDb) {
    CCurrentData data;
    data.Configure(1, 1);
    data.Decode(Diagnostics({30, 0, 0, 0}));
    VelocityProfileRecordFields f;
    f.beams = 1;
    f.amplitude = {130};
    data.Decode(BuildVelocityProfileRecord(f));
    EXPECT_DOUBLE_EQ(data.Values().cell[0].amplitudeDb[0], 43.0);
    // Amplitude below the noise gives a negative level.
    f.amplitude = {20};
    data.Decode(BuildVelocityProfileRecord(f));
    // (20 - 30) * 0.43 = -4.3, compared with a tolerance because 0.43 is not exact in binary.
    EXPECT_NEAR(data.Values().cell[0].amplitudeDb[0], -4.3, 1e-12);
}

// The attitude record takes its own cell count over the configured 9 and its velocities in mm/s
// despite the 0.0001 scale. The three-cell record here gives 3 cells and adds per-beam
// correlation.
TEST(CurrentData, AttitudeProfileAndThreeCellCarryPressureAndCorrelation) {
    CCurrentData data;
    data.Configure(3, 9, 0.0001);
    AttitudeProfileRecordFields a;
    a.clock = kClock;
    a.beams = 3;
    a.cells = 4;
    a.pressureHighByte = 1;
    a.pressureLowWord = 0;
    a.velocityMmPerSecond = Velocities(3, 4, 7);
    a.amplitude = Bytes(3, 4, 1);
    data.Decode(BuildAttitudeProfileRecord(a));
    EXPECT_EQ(data.Values().cells, 4);
    // Pressure is (high byte * 65536 + low word) * 0.001 dbar: a high byte of 1 gives 65.536, and
    // the later low word of 1 gives 0.001.
    EXPECT_DOUBLE_EQ(data.Values().pressureDbar, 65.536);
    // Beam 2, cell 3: 7 + 200 + 3 = 210 mm/s, and its amplitude is 1 + 80 + 3 = 84.
    EXPECT_DOUBLE_EQ(data.Values().cell[3].velocityMps[2], 0.210);
    EXPECT_EQ(data.Values().cell[3].amplitude[2], 84);
    // Integer mean: (4 + 44 + 84) / 3 = 44.
    EXPECT_EQ(data.Values().cell[3].meanAmplitude, 44);
    EXPECT_EQ(data.Values().displayTime, kClockTime);

    ThreeCellRecordFields t;
    t.beams = 3;
    t.pressureLowWord = 1;
    t.velocityCounts = Velocities(3, 3, -5);
    t.amplitude = Bytes(3, 3, 10);
    t.correlationPct = Bytes(3, 3, 11);
    data.Decode(BuildThreeCellRecord(t), kCallerTime);
    const CurrentValues& v = data.Values();
    EXPECT_EQ(v.cells, 3);
    EXPECT_DOUBLE_EQ(v.pressureDbar, 0.001);
    // Beam 1, cell 2 count 97 (-5 + 100 + 2) times the 0.0001 scale. Its amplitude is 10 + 40 + 2
    // = 52 and its correlation 11 + 40 + 2 = 53; beam 2, cell 0 has correlation 11 + 80 = 91.
    EXPECT_DOUBLE_EQ(v.cell[2].velocityMps[1], 97 * 0.0001);
    EXPECT_EQ(v.cell[2].amplitude[1], 52);
    EXPECT_EQ(v.cell[2].correlationPct[1], 53);
    EXPECT_EQ(v.cell[0].correlationPct[2], 91);
    EXPECT_EQ(v.displayTime, kCallerTime);
    // A cell the shorter profile did not reach keeps its last value.
    EXPECT_DOUBLE_EQ(v.cell[3].velocityMps[2], 0.210);
}

// Discharge in l/s and total volume in litres are divided by 1000 into m3/s and m3. The 48-bit
// volume 0xFFFFFFFFFFFF gives 281474976710.655, and the largest int32 discharge gives 2147483.647.
TEST(CurrentData, DischargeRecord) {
    struct Case {
        std::int32_t litresPerSecond;
        std::uint64_t volumeLitres;
        double dischargeM3s;
        double volumeM3;
    };
    const Case cases[] = {
        {-1, 65536, -0.001, 65.536}, // words 0xFFFF 0xFFFF; volume words 0, 1, 0
        {123456, 0xFFFFFFFFFFFF, 123.456, 281474976710.655},
        {0x7FFFFFFF, 0x100000000, 2147483.647, 4294967.296},
    };
    for (const auto& c : cases) {
        DischargeRecordFields f;
        f.clock = kClock;
        f.dischargeLitresPerSecond = c.litresPerSecond;
        f.totalVolumeLitres = c.volumeLitres;
        // Arbitrary status word, checked only for coming back unchanged.
        f.status = 0xBEEF;
        const auto record = BuildDischargeRecord(f);
        CCurrentData data;
        data.Decode(record, kCallerTime);
        const CurrentValues& v = data.Values();
        EXPECT_DOUBLE_EQ(v.dischargeM3s, c.dischargeM3s);
        EXPECT_DOUBLE_EQ(v.totalVolumeM3, c.volumeM3);
        EXPECT_EQ(v.dischargeStatus, 0xBEEF);
        EXPECT_EQ(v.dischargeTime, kClockTime);
        // The discharge time is its own: the profile times are untouched.
        EXPECT_EQ(v.displayTime, CalendarTime{});
    }
    // Most significant word first, each word little-endian.
    DischargeRecordFields f;
    f.dischargeLitresPerSecond = -1;
    f.totalVolumeLitres = 65536;
    const auto record = BuildDischargeRecord(f);
    // Pins the builder layout that the cases above rely on: FF FF FF FF for -1, then the volume
    // words 00 00, 01 00 and 00 00 for 65536.
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 10, record.begin() + 20),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0}));
}

// Stage lengths in mm and pressure in millidbar are divided by 1000, and the quality values pass
// through unchanged. The display time and cell count from the preceding profile survive the stage
// record.
TEST(CurrentData, StageRecord) {
    StageRecordFields f;
    f.blankingMm = 250;
    f.pressureMillidbar = 65535;
    f.stageMm = -1200;
    f.stageQuality = 321;
    f.pressureStageMm = 4321;
    f.pressureStageQuality = 7;
    f.samples = {1, 2, 3, 4, 5, 6};
    CCurrentData data;
    data.Configure(2, 1);
    data.Decode(BuildVelocityProfileRecord(VelocityProfile(2, 2)));
    data.Decode(BuildStageRecord(f));
    const CurrentValues& v = data.Values();
    EXPECT_DOUBLE_EQ(v.blankingM, 0.25);
    EXPECT_DOUBLE_EQ(v.pressureDbar, 65.535);
    EXPECT_DOUBLE_EQ(v.stageM, -1.2);
    EXPECT_EQ(v.stageQuality, 321);
    EXPECT_DOUBLE_EQ(v.pressureStageM, 4.321);
    EXPECT_EQ(v.pressureStageQuality, 7);
    EXPECT_EQ(v.displayTime, kClockTime);
    EXPECT_EQ(v.cells, 2);
}

// Configure clamps the cell count to kMaxCells at once. Decoding still steps through the record by
// its own 200 cells per beam, so beam 1, cell 127 reads 50 + 127 rather than a value from beam 0.
TEST(CurrentData, ProfileBeyondStorageDecodesWhatFits) {
    // 2 beams of 200 cells: the second beam starts 200 values in, and only
    // the first 128 cells are kept.
    CCurrentData data;
    data.Configure(2, 200);
    EXPECT_EQ(data.Values().cells, kMaxCells);
    data.Decode(BuildVelocityProfileRecord(VelocityProfile(2, 200)));
    const CurrentValues& v = data.Values();
    EXPECT_EQ(v.cells, kMaxCells);
    EXPECT_DOUBLE_EQ(v.cell[127].velocityMps[0], (-50 + 127) * 0.001);
    EXPECT_DOUBLE_EQ(v.cell[127].velocityMps[1], (50 + 127) * 0.001);
    EXPECT_EQ(v.cell[127].amplitude[1], static_cast<std::uint8_t>(100 + 127));

    // Six beams configured: the arrays are laid out for six, four are kept.
    data.Configure(6, 5);
    data.Decode(BuildVelocityProfileRecord(VelocityProfile(6, 5)));
    EXPECT_EQ(data.Values().cells, 5);
    // Beam 3, cell 4: -50 + 300 + 4 = 254 mm/s, with amplitude 60 + 120 + 4 = 184. The mean covers
    // beams 0 to 3 only.
    EXPECT_DOUBLE_EQ(data.Values().cell[4].velocityMps[3], (250 + 4) * 0.001);
    EXPECT_EQ(data.Values().cell[4].amplitude[3], 60 + 120 + 4);
    EXPECT_EQ(data.Values().cell[4].meanAmplitude, (64 + 104 + 144 + 184) / 4);
}

// With zero beams configured, a profile decodes to no cells but still marks the values as decoded.
// A three-cell record with default fields then gives 3 cells and a mean amplitude of 0.
TEST(CurrentData, NoBeamsConfiguredDecodesNoCells) {
    CCurrentData data;
    data.Configure(0, 9);
    data.Decode(BuildVelocityProfileRecord(VelocityProfile(2, 9)));
    EXPECT_EQ(data.Values().cells, 0);
    EXPECT_TRUE(data.Values().decoded);
    data.Decode(BuildThreeCellRecord({}));
    EXPECT_EQ(data.Values().cells, 3);
    EXPECT_EQ(data.Values().cell[0].meanAmplitude, 0);
}

// Copy construction must carry the configuration, noise, cell values and caller time.
TEST(CurrentData, CopyCarriesEverything) {
    CCurrentData data;
    data.Configure(2, 9);
    data.Decode(Diagnostics({5, 6, 7, 8}));
    data.Decode(BuildVelocityProfileRecord(VelocityProfile(2, 9)), kCallerTime);
    const CCurrentData copy = data;
    EXPECT_EQ(copy.Values().noiseAmplitude, (std::array<std::uint16_t, 4>{5, 6, 7, 8}));
    EXPECT_EQ(copy.Values().cell[8].amplitude[1], 108);
    EXPECT_EQ(copy.Values().displayTime, kCallerTime);
    EXPECT_EQ(copy.Beams(), 2);
    EXPECT_EQ(copy.RecordKind(), 0);
}

} // namespace
