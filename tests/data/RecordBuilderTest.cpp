/*
 * Checks the RecordBuilder functions against the record format and the decoders. Each builder must
 * give a record of the expected length with sync byte, id, a size word in 16-bit words and a valid
 * checksum. The scaling helpers must round half away from zero and saturate, and SealRecord must
 * leave images it cannot frame unchanged. Engineering values are built into records and read back
 * through CSensorData, CCurrentData and RecordClock, including the clock and both velocity scales.
 */
#include "data/RecordBuilder.h"
#include "data/CCurrentData.h"
#include "data/CSensorData.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

using namespace rd;

TEST(RecordBuilder, EveryRecordIsFramedAndSealed) {
    AttitudeProfileRecordFields attitude;
    attitude.beams = 3;
    attitude.cells = 9;
    AttitudeProfileRecordFields attitudeAlt = attitude;
    attitudeAlt.id = record_id::kAttitudeProfileAlt;
    ThreeCellRecordFields threeCell;
    threeCell.beams = 4;
    VelocityProfileRecordFields profile;
    profile.beams = 3;
    profile.cells = 9;
    DiagnosticsRecordFields diagnostics;
    diagnostics.beams = 3;
    diagnostics.samplesPerBeam = 5;
    StageRecordFields stage;
    stage.samples.assign(7, 0xEE);
    RawBlockRecordFields raw;
    // The raw block is a fixed 6148 bytes however long the body given.
    raw.body.assign(10000, 0x11); // longer than the block: cut

    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        std::uint8_t id;
        std::size_t bytes;
    };
    // The size word is half the length, so the 6148-byte raw block carries 3074. The 7-sample
    // stage record is 34 + 7 = 41 bytes, rounded up to an even 42.
    const Case cases[] = {
        {"sensor", BuildSensorRecord({}), record_id::kSensor, 32},
        {"raw block", BuildRawBlockRecord(raw), record_id::kRawBlock, 6148},
        {"discharge", BuildDischargeRecord({}), record_id::kDischarge, 24},
        {"attitude", BuildAttitudeProfileRecord(attitude), record_id::kAttitudeProfile, 114},
        {"attitude 0x28", BuildAttitudeProfileRecord(attitudeAlt), record_id::kAttitudeProfileAlt,
         114},
        {"three-cell", BuildThreeCellRecord(threeCell), record_id::kThreeCell, 104},
        {"velocity profile", BuildVelocityProfileRecord(profile), record_id::kVelocityProfile, 112},
        {"diagnostics", BuildDiagnosticsRecord(diagnostics), record_id::kDiagnostics, 50},
        {"stage", BuildStageRecord(stage), record_id::kStage, 42},
        {"short stage", BuildStageRecord({}), record_id::kStage, 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.record.size(), c.bytes);
        EXPECT_EQ(c.record[0], kRecordSync);
        EXPECT_EQ(c.record[1], c.id);
        EXPECT_EQ(U16At(c.record, 2), c.bytes / 2);
        EXPECT_TRUE(IsRecordChecksumValid(c.record));
    }
    // The odd-length padding byte stays zero; the stage samples end before it.
    EXPECT_EQ(cases[8].record[38], 0xEE);
    EXPECT_EQ(cases[8].record[39], 0x00);
    // The raw body runs right up to offset 6145, the last byte before the checksum word at 6146
    // and 6147.
    EXPECT_EQ(cases[1].record[6145], 0x11);
}

TEST(RecordBuilder, RecordTooLongForItsSizeWordComesBackEmpty) {
    VelocityProfileRecordFields profile;
    // Worked length: 4 × 20000 beam-cells at 3 bytes each plus 30 fixed bytes is 240030 bytes, or
    // 120015 words, which the 16-bit size word cannot hold, so the builder returns an empty
    // record. At 10000 cells it is 120030 bytes and 60015 words.
    profile.beams = 4;
    profile.cells = 20000;
    EXPECT_TRUE(BuildVelocityProfileRecord(profile).empty());
    profile.cells = 10000; // 120030 bytes: still fits
    EXPECT_EQ(BuildVelocityProfileRecord(profile).size(), 120030u);
}

TEST(RecordBuilder, ScalingHelpersRoundHalfAwayAndHoldTheRange) {
    struct Case {
        double value;
        double unit;
        std::int16_t s16;
        std::uint16_t u16;
    };
    // Values are divided by the unit and then rounded half away from zero: 0.75/0.5 = 1.5 gives 2
    // and -1.5 gives -2. ScaledU16 gives 0 for negatives and for NaN, and both helpers saturate,
    // so 6553.5/0.1 = 65535 fills the unsigned range and the signed one stops at 32767.
    const Case cases[] = {
        {0.75, 0.5, 2, 2},        {-0.75, 0.5, -2, 0},    {0.74, 0.5, 1, 1},
        {1e9, 0.1, 32767, 65535}, {-1e9, 0.1, -32768, 0}, {NAN, 0.1, 0, 0},
        {12.3, 0.1, 123, 123},    {-4.5, 0.1, -45, 0},    {6553.5, 0.1, 32767, 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScaledS16(c.value, c.unit), c.s16) << c.value;
        EXPECT_EQ(ScaledU16(c.value, c.unit), c.u16) << c.value;
    }
    struct PressureCase {
        double dbar;
        std::uint8_t high;
        std::uint16_t low;
    };
    // The pressure is split in 0.001 dbar steps: 2.5 dbar is 2500, and 65.536 dbar is 65536, which
    // carries into the high byte as 1 with low word 0. 0.0004 dbar rounds to 0, negatives give 0,
    // and a huge value saturates both parts.
    for (const auto& c :
         {PressureCase{65.536, 1, 0}, PressureCase{0.0004, 0, 0}, PressureCase{2.5, 0, 2500},
          PressureCase{-3.0, 0, 0}, PressureCase{1e12, 0xFF, 0xFFFF}}) {
        const PressureFields p = SplitPressure(c.dbar);
        EXPECT_EQ(p.highByte, c.high) << c.dbar;
        EXPECT_EQ(p.lowWord, c.low) << c.dbar;
    }
}

TEST(RecordBuilder, SealLeavesUnframeableImagesAlone) {
    std::vector<std::uint8_t> odd(7, 0x33);
    // A length of 7 cannot be expressed in words and 4 bytes leave no room for a checksum, so both
    // images must come back unchanged.
    SealRecord(odd, record_id::kSensor);
    EXPECT_EQ(odd, std::vector<std::uint8_t>(7, 0x33));
    std::vector<std::uint8_t> tiny(4, 0x33);
    SealRecord(tiny, record_id::kSensor);
    EXPECT_EQ(tiny, std::vector<std::uint8_t>(4, 0x33));
}

// Engineering values through the builders and back through the decoders.
TEST(RecordBuilder, SensorValuesRoundTrip) {
    struct Case {
        double battery, heading, pitch, roll, pressure, temperature;
        std::int16_t mx, my, mz;
    };
    // The second case sits at the edges of each field: 6553.5 V and 3276.7° fill the 0.1-unit
    // ranges, 16777.215 dbar is the largest 24-bit count in 0.001 dbar, and 327.67 °C is the
    // largest signed count in 0.01 °C. Each value is an exact multiple of its unit, hence the 1e-9
    // tolerance.
    const Case cases[] = {
        {12.3, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0},
        {6553.5, 3276.7, -3276.8, 45.6, 16777.215, 327.67, 32767, -32768, 1},
        {9.9, 271.3, -12.4, 33.3, 10.123, -2.05, -250, 480, -33},
    };
    for (const auto& c : cases) {
        SensorRecordFields f;
        f.batteryDecivolts = ScaledU16(c.battery, 0.1);
        f.headingDecidegrees = ScaledS16(c.heading, 0.1);
        f.pitchDecidegrees = ScaledS16(c.pitch, 0.1);
        f.rollDecidegrees = ScaledS16(c.roll, 0.1);
        const PressureFields p = SplitPressure(c.pressure);
        f.pressureHighByte = p.highByte;
        f.pressureLowWord = p.lowWord;
        f.temperatureCentidegrees = ScaledS16(c.temperature, 0.01);
        f.magnetometerX = c.mx;
        f.magnetometerY = c.my;
        f.magnetometerZ = c.mz;
        CSensorData data;
        data.Decode(BuildSensorRecord(f));
        const SensorValues& v = data.Values();
        EXPECT_NEAR(v.batteryVolts, c.battery, 1e-9);
        EXPECT_NEAR(v.headingDeg, c.heading, 1e-9);
        EXPECT_NEAR(v.pitchDeg, c.pitch, 1e-9);
        EXPECT_NEAR(v.rollDeg, c.roll, 1e-9);
        EXPECT_NEAR(v.pressureDbar, c.pressure, 1e-9);
        EXPECT_NEAR(v.temperatureC, c.temperature, 1e-9);
        EXPECT_EQ(v.magnetometerX, c.mx);
        EXPECT_EQ(v.magnetometerY, c.my);
        EXPECT_EQ(v.magnetometerZ, c.mz);
    }
}

TEST(RecordBuilder, ProfilesRoundTripForEveryBeamAndCellCount) {
    // A fixed seed keeps the random profiles the same on every run.
    std::mt19937 random(1234);
    // ±32 m/s is ±32000 mm/s, inside the signed 16-bit range of the mm counts.
    std::uniform_real_distribution<double> velocity(-32.0, 32.0);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int beams = 1; beams <= kMaxBeams; ++beams)
        for (int cells : {1, 2, 9, 50, kMaxCells}) {
            SCOPED_TRACE(testing::Message() << beams << " beams " << cells << " cells");
            const std::size_t n = static_cast<std::size_t>(beams * cells);
            std::vector<double> mps(n);
            VelocityProfileRecordFields profile;
            profile.beams = beams;
            profile.cells = cells;
            for (std::size_t i = 0; i < n; ++i) {
                mps[i] = velocity(random);
                profile.velocityMmPerSecond.push_back(ScaledS16(mps[i], 0.001));
                profile.amplitude.push_back(static_cast<std::uint8_t>(byte(random)));
            }
            AttitudeProfileRecordFields attitude;
            attitude.beams = beams;
            attitude.cells = cells;
            attitude.velocityMmPerSecond = profile.velocityMmPerSecond;
            attitude.amplitude = profile.amplitude;

            for (const auto& record :
                 {BuildVelocityProfileRecord(profile), BuildAttitudeProfileRecord(attitude)}) {
                CCurrentData data;
                data.Configure(beams, cells);
                data.Decode(record);
                ASSERT_EQ(data.Values().cells, cells);
                for (int k = 0; k < beams; ++k)
                    for (int j = 0; j < cells; ++j) {
                        // The builder input lists every cell of beam 0, then every cell of beam 1,
                        // and so on. The decoder returns cell-major, so element k * cells + j maps
                        // to cell[j] and beam k.
                        const std::size_t i = static_cast<std::size_t>(k * cells + j);
                        // Half a millimetre per second is the largest rounding error of the mm
                        // scaling.
                        ASSERT_NEAR(data.Values().cell[j].velocityMps[k], mps[i], 0.0005 + 1e-12);
                        ASSERT_EQ(data.Values().cell[j].amplitude[k], profile.amplitude[i]);
                    }
            }
        }
}

TEST(RecordBuilder, ThreeCellRoundTripInBothScales) {
    for (double scale : {kVelocityScaleMillimetre, kVelocityScaleTenthMillimetre})
        for (int beams = 1; beams <= kMaxBeams; ++beams) {
            ThreeCellRecordFields f;
            f.beams = beams;
            f.soundSpeedDecimetres = ScaledU16(1481.7, 0.1);
            for (int i = 0; i < beams * 3; ++i) {
                // The values step by 0.25 m/s, an exact multiple of both scales. In the 0.1 mm
                // scale, 4 beams reach 1.75 m/s, which is 17500 counts and still inside the signed
                // 16-bit range.
                f.velocityCounts.push_back(ScaledS16(-1.0 + 0.25 * i, scale));
                f.amplitude.push_back(static_cast<std::uint8_t>(20 + i));
                f.correlationPct.push_back(static_cast<std::uint8_t>(100 - i));
            }
            CCurrentData current;
            current.Configure(beams, 1, scale);
            current.Decode(BuildThreeCellRecord(f));
            CSensorData sensor;
            // The same three-cell record also carries the sound speed, which CSensorData decodes.
            sensor.Decode(BuildThreeCellRecord(f));
            EXPECT_NEAR(sensor.Values().soundSpeedMps, 1481.7, 1e-9);
            for (int k = 0; k < beams; ++k)
                for (int j = 0; j < 3; ++j) {
                    const int i = k * 3 + j;
                    const CellValues& cell = current.Values().cell[j];
                    EXPECT_NEAR(cell.velocityMps[k], -1.0 + 0.25 * i, 1e-9);
                    EXPECT_EQ(cell.amplitude[k], 20 + i);
                    EXPECT_EQ(cell.correlationPct[k], 100 - i);
                }
        }
}

TEST(RecordBuilder, ClockRoundTrip) {
    // A leap day, and years at both ends of the two-digit range: 1990 and 2089.
    const CalendarTime times[] = {
        {2024, 2, 0, 29, 23, 59, 58, 0},
        {1990, 1, 0, 1, 0, 0, 0, 0},
        {2089, 12, 0, 31, 12, 30, 0, 0},
    };
    for (const auto& t : times) {
        VelocityProfileRecordFields f;
        f.clock = EncodeBcdClock(t);
        EXPECT_EQ(RecordClock(BuildVelocityProfileRecord(f)), t);
        DischargeRecordFields d;
        d.clock = EncodeBcdClock(t);
        CCurrentData data;
        // CCurrentData reads the discharge record's clock into dischargeTime.
        data.Decode(BuildDischargeRecord(d));
        EXPECT_EQ(data.Values().dischargeTime, t);
    }
}

} // namespace
