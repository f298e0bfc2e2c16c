/*
 * Checks the calibration arithmetic in rd::calib with fixed numbers: the pressure gain, the
 * pressure offset that makes the sensor read a known depth, the temperature offset word, and the
 * tilt word offsets and angles chosen by head name, firmware and orientation. Expected values are
 * written out in full, so each case doubles as a worked example of its formula.
 */
#include "calibration/SensorCalibration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace rd::calib;

// The results show the gain is the base word alone when the multiplier is 0 and their product
// otherwise; 65535 squared shows neither word is read as signed and the product does not wrap.
TEST(PressureCalibration, GainUsesTheMultiplierOnlyWhenSet) {
    EXPECT_EQ(PressureGain(0, 20000), 20000.0);
    EXPECT_EQ(PressureGain(3, 20000), 60000.0);
    EXPECT_EQ(PressureGain(0, 0), 0.0);
    EXPECT_EQ(PressureGain(65535, 65535), 65535.0 * 65535.0); // unsigned words
}

TEST(PressureCalibration, OffsetLimitAndReportedOffset) {
    // W = 4096000 makes one count one metre: B = V - (depth - P).
    constexpr double kGain = 1000.0 * 4096.0;
    const auto atLimit = ComputePressureOffset(65535.0, kGain, 1.0, 1.0);
    EXPECT_TRUE(atLimit.accepted);
    EXPECT_EQ(atLimit.offset, 65535.0);
    // The word is signed, so the offset of 65535 is checked through its unsigned bit pattern.
    EXPECT_EQ(static_cast<std::uint16_t>(atLimit.word), 65535);
    // Depth 0.5 m against a 1.0 m reading moves the offset half a count past 65535, which is
    // refused; the negative case below falls half a count under -65535.
    const auto beyond = ComputePressureOffset(65535.0, kGain, 0.5, 1.0);
    EXPECT_EQ(beyond.offset, 65535.5);
    EXPECT_FALSE(beyond.accepted);
    EXPECT_FALSE(ComputePressureOffset(-65535.0, kGain, 1.5, 1.0).accepted);

    // A real gain: the sensor reads 1.234 m in 1.000 m of water.
    const auto trimmed = ComputePressureOffset(13107.0, 20000.0, 1.0, 1.234);
    // With W = 20000 one metre is 4096000 / 20000 = 204.8 counts, so the 0.234 m excess raises the
    // offset by 47.92 to 13154.92, the word rounds to 13155 and the reported residual is 0 m.
    ASSERT_TRUE(trimmed.accepted);
    EXPECT_NEAR(trimmed.offset, 13107.0 + 0.234 * 4096000.0 / 20000.0, 1e-9);
    EXPECT_EQ(trimmed.word, static_cast<std::int16_t>(std::lround(trimmed.offset)));
    EXPECT_NEAR(trimmed.reportedM, 0.0, 1e-9);
    EXPECT_EQ(PressureOffsetText(trimmed.reportedM), "Offset: 0.00 m.");
    EXPECT_EQ(PressureOffsetText(-1.234), "Offset: -1.23 m.");
}

TEST(TemperatureCalibration, OffsetWord) {
    struct Case {
        std::int16_t word;
        std::uint16_t scale;
        double reading, known;
        std::optional<std::int16_t> expected;
    };
    const Case cases[] = {
        {1234, 32768, 12.5, 12.5, 1234},   // T = K: unchanged
        {0, 32768, 12.5, 12.0, -100},      // 0.5 degC x 100 x 65536 / 32768
        {0, 65535, 10.0, 10.2, 20},        // the scale word is unsigned
        {-10, 6554, 20.0, 20.001, -9},     // -10 + 0.99994 rounds to -9
        {0, 0, 12.5, 12.0, std::nullopt},  // no scale: refused
        {0, 100, 40.0, 0.0, std::nullopt}, // far beyond the word
    };
    // The expected words follow word + (K - T) x 100 x 65536 / scale, rounded: with scale 65535,
    // 0.2 degC gives 20 x 65536 / 65535 = 20.0003, stored as 20.
    for (const Case& c : cases)
        EXPECT_EQ(TemperatureOffsetWord(c.word, c.scale, c.reading, c.known), c.expected)
            << c.word << " " << c.scale << " " << c.reading << " " << c.known;
}

TEST(TiltCalibration, WordsAndAnglesByHeadFirmwareAndOrientation) {
    struct Case {
        const char* head;
        double firmware;
        bool down;
        std::size_t first, second;
        double a1, a2;
    };
    constexpr double p = 1.5, r = -0.25;
    const Case cases[] = {
        {"SWQ-2000", 3.41, false, 140, 148, p, r}, {"SWQ-2000", 3.41, true, 54, 62, -p, -r},
        {"SVQ-2000", 3.41, false, 140, 148, r, p}, {"SVQ-2000", 3.41, true, 54, 62, -r, -p},
        {"SVQ-2000", 3.4, true, 54, 62, p, r},     {"SVQ-2000", 3.4, false, 140, 148, p, r},
        {"ADC-1000", 5.0, true, 54, 62, p, r},     {"", 5.0, false, 140, 148, p, r},
        {"S", 3.5, true, 54, 62, -p, -r},
    };
    // Word offsets follow orientation alone: 140 and 148 facing up, 54 and 62 down. Angles change
    // only for the S-named heads at firmware 3.41 and 3.5: down negates both, and the SVQ head
    // also swaps pitch and roll; at 3.4 and for the other heads they pass through.
    for (const Case& c : cases) {
        const auto offsets = SelectTiltOffsets(c.head, c.firmware, c.down, p, r);
        EXPECT_EQ(offsets.firstOffset, c.first) << c.head << " " << c.firmware << " " << c.down;
        EXPECT_EQ(offsets.secondOffset, c.second);
        EXPECT_EQ(offsets.firstAngleDeg, c.a1) << c.head << " " << c.firmware << " " << c.down;
        EXPECT_EQ(offsets.secondAngleDeg, c.a2);
    }
    // Tilt words follow word - angle x 180, rounded: 100 - 90 = 10, 0 + 45 = 45, and 32000 + 1800
    // is held at 32767.
    EXPECT_EQ(TiltOffsetWord(100, 0.5), 10);
    EXPECT_EQ(TiltOffsetWord(0, -0.25), 45);
    EXPECT_EQ(TiltOffsetWord(0, 1.0 / 360.0), -1);  // -0.5 rounds away from zero
    EXPECT_EQ(TiltOffsetWord(32000, -10.0), 32767); // held to the word
}

} // namespace
