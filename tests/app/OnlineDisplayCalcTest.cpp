// The on-line displays' calculations and texts, with the worked values of
// the table, panel, range check, level check and test.

#include "app/OnlineDisplayCalc.h"
#include "config/CConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using namespace rd::online;

namespace {

// Stores the low 16 bits little-endian, so a negative value keeps its two's-complement form: -1000
// is 0xFC18, written as 0x18 then 0xFC.
void PutWord(std::vector<std::uint8_t>& record, std::size_t offset, int value) {
    record[offset] = static_cast<std::uint8_t>(value & 0xFF);
    record[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// A record frame of `length` bytes with its size word.
std::vector<std::uint8_t> Frame(std::uint8_t id, std::size_t length) {
    // The functions under test check the leading 0xA5 byte. The size word counts 16-bit words, so
    // a 44-byte frame stores 22.
    std::vector<std::uint8_t> record(length, 0);
    record[0] = 0xA5;
    record[1] = id;
    PutWord(record, 2, static_cast<int>(length / 2));
    return record;
}

} // namespace

// The expected values give cell j at blanking + (j + 0.75) × cell: cell 0 is 0.91 + 0.6825 =
// 1.5925, and cell 2 is 0.91 + 2.75 × 0.91 = 3.41, shown as "  3.4". The profile charts use
// blanking + (j + 1) × cell, which is 1.82 for cell 0.
TEST(OnlineDisplayCalc, CellTableDistanceUsesHorizontalValues) {
    const double blanking = rd::AlongBeamToHorizontalM(100 * 0.01);
    const double cell = rd::AlongBeamToHorizontalM(1.0);
    EXPECT_DOUBLE_EQ(blanking, 0.91);
    EXPECT_DOUBLE_EQ(cell, 0.91);
    EXPECT_NEAR(TableCellDistanceM(blanking, cell, 0), 1.5925, 1e-12);
    EXPECT_EQ(TableCellDistanceText(blanking, cell, 0), "  1.6");
    EXPECT_EQ(TableCellDistanceText(blanking, cell, 2), "  3.4");
    // The profile charts put cell j at the cell's far end.
    EXPECT_NEAR(ProfileCellDistanceM(blanking, cell, 0), 1.82, 1e-12);
}

// System 0 gives east and north, 1 gives X and Y, and 2 or any other value, such as 7, gives beam
// titles. Amplitude series always use beam titles. Cell numbers are shown one-based.
TEST(OnlineDisplayCalc, ColumnAndSeriesTitlesFollowTheCoordinateSystem) {
    const struct {
        int system;
        const char* first;
        const char* second;
        const char* timeSeries;
    } cases[] = {
        {0, "      VelE", "      VelN", "East"},
        {1, "      VelX", "      VelY", "X"},
        {2, "      Vel1", "      Vel2", "Beam 1"},
        {7, "      Vel1", "      Vel2", "Beam 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        const auto titles = VelocityColumnTitles(c.system);
        EXPECT_EQ(titles[0], c.first);
        EXPECT_EQ(titles[1], c.second);
        EXPECT_EQ(TimeSeriesTitles(kChartVelocity, c.system, 2).front(), c.timeSeries);
    }
    EXPECT_EQ(TimeSeriesTitles(kChartVelocity, 0, 4),
              (std::vector<std::string>{"East", "North", "Up", "Up2"}));
    EXPECT_EQ(TimeSeriesTitles(kChartAmplitude, 0, 3),
              (std::vector<std::string>{"Beam 1", "Beam 2", "Beam 3"}));
    EXPECT_EQ(ProfileVelocityTitles(2, 4),
              (std::vector<std::string>{"Beam 1", "Beam 2", "Beam 3"}));
    EXPECT_EQ(ProfileVelocityTitles(0, 2), (std::vector<std::string>{"East", "North"}));
    EXPECT_EQ(CellNumberText(0), " 1");
    EXPECT_EQ(VelocityText(-0.0125), " -0.013");
    EXPECT_EQ(AmplitudeText(87), "  87");
}

// With the switch on there are twelve tabs; without it, eleven. An axis type outside the listed
// ones gives "Unknown ()".
TEST(OnlineDisplayCalc, ChartTabsAndAxisTexts) {
    std::vector<std::string> titles;
    for (const auto& tab : ChartTabs(true))
        titles.push_back(tab.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Level", "Profile", "Vel/Dir", "Velocity", "Discharge",
                                        "Amplitude", "Correlation", "Sound speed", "Temperature",
                                        "Pressure", "Pitch", "Roll"}));
    EXPECT_EQ(ChartTabs(false).size(), 11u); // no "Correlation" without the x switch
    const struct {
        int type;
        const char* text;
    } axes[] = {{0, "Velocity (m/s)"},
                {1, "Amplitude (counts)"},
                {2, "SNR (dB)"},
                {3, "Correlation (%)"},
                {4, "Battery (V)"},
                {5, "Sound speed (m/s)"},
                {6, "Temperature (deg C)"},
                {7, "Pressure (dbar)"},
                {8, "Heading (deg)"},
                {9, "Pitch (deg)"},
                {10, "Roll (deg)"},
                {11, "Level (m)"},
                {15, "Counts"},
                {19, "Direction (deg)"},
                {20, "Discharge (m^3/s)"},
                {12, "Unknown ()"}};
    for (const auto& axis : axes)
        EXPECT_EQ(ChartAxisText(axis.type), axis.text) << axis.type;
}

// The direction is measured clockwise from north, with east as the first argument: (1, 0) gives 90
// and (0, -1) gives 180. The speed is the hypotenuse: 0.3 and 0.4 give 0.5.
TEST(OnlineDisplayCalc, SpeedAndDirection) {
    EXPECT_DOUBLE_EQ(SpeedMps(0.3, 0.4), 0.5);
    EXPECT_NEAR(DirectionDeg(1.0, 0.0), 90.0, 1e-12);
    EXPECT_NEAR(DirectionDeg(-1.0, 0.0), 270.0, 1e-12);
    EXPECT_NEAR(DirectionDeg(0.0, -1.0), 180.0, 1e-12);
    EXPECT_NEAR(DirectionDeg(0.0, 1.0), 0.0, 1e-12);
}

// Only the low byte is shown, most significant bit first. The discharge time drops the year.
TEST(OnlineDisplayCalc, PanelTexts) {
    EXPECT_EQ(LowByteBinary(0xFF05), "00000101");
    EXPECT_EQ(LowByteBinary(0x0080), "10000000");
    rd::CalendarTime time{2024, 3, 0, 7, 9, 5, 4, 0};
    EXPECT_EQ(VelocityTimeText(time), "24/03/07  09:05:04");
    EXPECT_EQ(DischargeTimeText(time), "03/07 09:05:04");
    EXPECT_EQ(VolumeLabel(24), "24 h volume (m^3):");
    EXPECT_EQ(FormatNumber("%8.1lf", 1482.46), "  1482.5");

    // With the first argument 0, the first value is returned. With 1, the second value is returned
    // only when the flag is set; otherwise there is no pressure.
    EXPECT_EQ(PanelPressureDbar(0, false, 1.5, 2.5), 1.5);
    EXPECT_EQ(PanelPressureDbar(1, true, 1.5, 2.5), 2.5);
    EXPECT_EQ(PanelPressureDbar(1, false, 1.5, 2.5), std::nullopt);

    // The frame is 44 bytes with two beams, so each beam holds (44 − 34) / 2 = 5 samples from byte
    // 32. Beam 2 starts at 37, and its first sample is the 34 shown second.
    auto diagnostics = Frame(0x41, 34 + 2 * 5);
    PutWord(diagnostics, 10, 2);
    diagnostics[32] = 12;
    diagnostics[37] = 34;
    EXPECT_EQ(DiagnosticsFirstSamplesText(diagnostics), " 12  34   0   0");
    // Once the leading 0xA5 is gone, the record is not recognised and the text is empty.
    diagnostics[0] = 0;
    EXPECT_EQ(DiagnosticsFirstSamplesText(diagnostics), "");
}

// Bit 0x10 means detected whether or not 0x20 is also set. 0x20 alone means holding, and neither
// bit means no ship.
TEST(OnlineDisplayCalc, ShipStateFromTheDischargeStatus) {
    const struct {
        std::uint16_t status;
        const char* text;
        Colorref text_color;
        Colorref back;
    } cases[] = {
        {0x30, "Ship/vessel detected", 0xFFFFFF, 0x0000FF},
        {0x10, "Ship/vessel detected", 0xFFFFFF, 0x0000FF},
        {0x20, "Ship filter holding", 0x000000, 0x0080FF},
        {0x0F, "No ship/vessel", 0x000000, 0x00FFFF},
    };
    for (const auto& c : cases) {
        const ShipState state = ShipStateOf(c.status);
        EXPECT_EQ(state.text, c.text) << c.status;
        EXPECT_EQ(state.textColor, c.text_color) << c.status;
        EXPECT_EQ(state.backColor, c.back) << c.status;
    }
}

// Spacing is 1.25 m at 500 kHz, 0.4 m at 1 MHz and 0.2 m above 1 MHz. The threshold drops by
// 10·log10(ratio)/2 dB: a ratio of 2 gives 5 − 1.505, and a ratio of 10 would give 0, which is
// held at 2 dB. A 5 dB threshold is 11.6 counts.
TEST(OnlineDisplayCalc, RangeThreshold) {
    EXPECT_DOUBLE_EQ(RangeSampleSpacingM(500000), 1.25);
    EXPECT_DOUBLE_EQ(RangeSampleSpacingM(1000000), 0.4);
    EXPECT_DOUBLE_EQ(RangeSampleSpacingM(1010000), 0.2);
    EXPECT_DOUBLE_EQ(RangeThresholdDb(0.2, 0.2, 2e6), 5.0);
    EXPECT_EQ(FormatNumber("%.1f", RangeThresholdCounts(RangeThresholdDb(0.2, 0.2, 2e6))), "11.6");
    // A long pulse lowers the threshold, never below 2 dB.
    EXPECT_DOUBLE_EQ(RangeThresholdDb(2.0, 0.2, 2e6), 2.0);
    EXPECT_NEAR(RangeThresholdDb(0.4, 0.2, 2e6), 5.0 - 10.0 * std::log10(2.0) / 2.0, 1e-12);
}

TEST(OnlineDisplayCalc, RangeCheckFindsTheFirstSampleNearTheNoise) {
    constexpr int kSamples = 10;
    // The frame is 54 bytes with two beams, so each holds 10 samples. Noise levels sit at bytes 14
    // and 15, beam 1's samples at 32 and beam 2's at 42. Each beam's limit is 20 + 11.6 = 31.6
    // counts.
    auto record = Frame(0x41, 34 + 2 * kSamples);
    PutWord(record, 10, 2);
    record[14] = 20; // noise of beam 1
    record[15] = 20; // noise of beam 2
    for (int i = 0; i < kSamples; ++i) {
        record[32 + i] = i < 6 ? 200 : 25;            // beam 1 falls at 6
        record[32 + kSamples + i] = i < 4 ? 200 : 31; // beam 2 falls at 4 (31 < 31.6)
    }
    const auto far = ComputeRangeCheck(record, 2e6, 0.2, 1.0);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->beams, 2);
    EXPECT_EQ(far->samplesPerBeam, kSamples);
    ASSERT_EQ(far->beamPoints.size(), 2u);
    EXPECT_NEAR(far->beamPoints[0][0].x, 0.4, 1e-12);
    EXPECT_DOUBLE_EQ(far->beamPoints[1][9].y, 31.0);
    // Beam 1 falls below its limit at 6 and beam 2 at 4; the index reported is 4, the earlier of
    // the two.
    ASSERT_TRUE(far->rangeIndex);
    EXPECT_EQ(*far->rangeIndex, 4);
    EXPECT_NEAR(far->thresholdM, 0.8, 1e-12);
    // The fourth argument is where the cells end. At 1.0 m they reach past 0.8 m; at 0.5 m they do
    // not.
    EXPECT_EQ(far->thresholdColor, kThresholdShortColor); // cells end at 1.0 m, past it

    const auto near = ComputeRangeCheck(record, 2e6, 0.2, 0.5);
    EXPECT_EQ(near->thresholdColor, kThresholdReachedColor);

    // 32 counts is not below 20 + 11.6: no range found.
    for (int i = 0; i < 2 * kSamples; ++i)
        record[32 + i] = 32;
    EXPECT_FALSE(ComputeRangeCheck(record, 2e6, 0.2, 1.0)->rangeIndex);

    // The axis maximum is the larger of samples × spacing and the third argument: 100 × 0.2 = 20
    // exceeds 15, but 50 × 0.2 = 10 gives 15.
    EXPECT_DOUBLE_EQ(RangeCheckXMaxM(100, 0.2, 15.0), 20.0);
    EXPECT_DOUBLE_EQ(RangeCheckXMaxM(50, 0.2, 15.0), 15.0);
}

TEST(OnlineDisplayCalc, RangeCheckRefusesWhatIsNotADiagnosticsRecord) {
    auto record = Frame(0x41, 40);
    PutWord(record, 10, 0); // no beams
    EXPECT_FALSE(ComputeRangeCheck(record, 2e6, 0.2, 1.0));
    PutWord(record, 10, 9); // more beams than noise levels
    EXPECT_FALSE(ComputeRangeCheck(record, 2e6, 0.2, 1.0));
    PutWord(record, 10, 2);
    record[0] = 0;
    EXPECT_FALSE(ComputeRangeCheck(record, 2e6, 0.2, 1.0));
    // A size word beyond the bytes held reads only the bytes held.
    record[0] = 0xA5;
    PutWord(record, 2, 4000);
    // The claimed 4000 words are ignored in favour of the 40 bytes held, giving (40 − 34) / 2 = 3
    // samples per beam.
    const auto check = ComputeRangeCheck(record, 2e6, 0.2, 1.0);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->samplesPerBeam, 3);
}

// Pitch and roll are tenths of a degree: √(2.0² + 2.1²) = √8.41 = 2.9 passes, while 3.0 fails
// whatever its sign.
TEST(OnlineDisplayCalc, TiltVerdict) {
    EXPECT_NEAR(TiltDeg(20, 21), 2.9, 1e-12);
    EXPECT_EQ(TiltText(20, 21), "Tilt: OK (2.9 deg)||");
    EXPECT_EQ(TiltText(30, 0), "Tilt: FAIL (3.0 deg)||");
    EXPECT_EQ(TiltText(-30, 0), "Tilt: FAIL (3.0 deg)||");
}

// The results fix the weights in 256ths: 229 at tap 3 and 11 at tap 5. Results truncate (22900 /
// 256 = 89.45 gives 89) and are held to 0..255.
TEST(OnlineDisplayCalc, QualityFilter) {
    const struct {
        std::array<std::uint8_t, 8> samples;
        int quality;
    } cases[] = {
        {{100, 100, 100, 100, 100, 100, 100, 100}, 0}, // the taps sum to 1: 100 / 256
        {{0, 0, 0, 100, 0, 0, 0, 0}, 89},              // 22900 / 256
        {{0, 0, 0, 255, 255, 0, 0, 0}, 255},           // held to 255
        {{0, 0, 0, 0, 0, 0, 100, 0}, 0},               // negative held to 0
        {{0, 0, 0, 0, 0, 30, 0, 0}, 1},                // 330 / 256
    };
    for (const auto& c : cases)
        EXPECT_EQ(QualityFilter(c.samples), c.quality);
}

TEST(OnlineDisplayCalc, LevelCheckMarkersTextsAndProfile) {
    constexpr int kSamples = 20;
    auto record = Frame(0x42, 34 + kSamples);
    // Blanking, pressure and stage words are millimetres, pitch and roll are tenths of a degree,
    // sound speed is tenths of m/s and temperature is hundredths of a degree. The word at 14 is
    // the stage quality and the word at 20 is the pressure-stage quality.
    PutWord(record, 4, 500);    // blanking 0.5 m
    PutWord(record, 6, 20);     // pitch 2.0
    PutWord(record, 8, -21);    // roll -2.1
    PutWord(record, 10, 1250);  // pressure 1.250
    PutWord(record, 12, 2345);  // stage 2.345
    PutWord(record, 14, 180);   // quality
    PutWord(record, 16, 15000); // sound speed 1500.0
    PutWord(record, 18, 2300);  // stage from pressure
    PutWord(record, 20, 77);
    PutWord(record, 26, 1234); // 12.34 degC
    for (int i = 0; i < kSamples; ++i)
        record[32 + i] = static_cast<std::uint8_t>(10 * i);

    // The second argument is subtracted from both levels (2.345 − 0.1 = 2.245, 2.300 − 0.1 = 2.2).
    // The pressure lines sit 0.4 m either side of 1.25 m, and the third argument becomes the
    // quality threshold.
    const auto check = ComputeLevelCheck(record, 0.1, 150);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->samples, kSamples);
    EXPECT_NEAR(check->spacingM, 1500.0 * 0.5 / 31372.549019607843, 1e-12);
    EXPECT_NEAR(check->pressureM, 1.25, 1e-12);
    EXPECT_NEAR(check->pressureLowM, 0.85, 1e-12);
    EXPECT_NEAR(check->pressureHighM, 1.65, 1e-12);
    EXPECT_NEAR(check->levelM, 2.245, 1e-12);
    EXPECT_NEAR(check->pressureLevelM, 2.2, 1e-12);
    EXPECT_DOUBLE_EQ(check->qualityThreshold, 150.0);
    EXPECT_EQ(check->textLines[0],
              "Roll: -2.1 deg|Level: 2.345 m (Q=180)|Level(P): 2.300 m (Q=77)");
    EXPECT_EQ(check->textLines[1], "Pitch: 2.0 deg|Temperature: 12.34 degC|Pressure: 1.250 m");
    EXPECT_EQ(check->textLines[2], "Tilt: OK (2.9 deg)||");

    ASSERT_EQ(check->amplitude.size(), std::size_t(kSamples));
    // Each amplitude point has the sample value as x and blanking + i × spacing as y.
    EXPECT_DOUBLE_EQ(check->amplitude[0].y, 0.5);
    EXPECT_NEAR(check->amplitude[4].y, 4 * check->spacingM + 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(check->amplitude[4].x, 40.0);
    // Quality for 3 <= i <= s - 9.
    ASSERT_EQ(check->quality.size(), std::size_t(kSamples - 9 - 3 + 1));
    EXPECT_DOUBLE_EQ(check->quality.front().y, check->amplitude[3].y);
    const std::array<std::uint8_t, 8> taps = {0, 10, 20, 30, 40, 50, 60, 70};
    EXPECT_DOUBLE_EQ(check->quality.front().x, QualityFilter(taps));

    // A low pressure keeps the upper line at 0.8 m.
    PutWord(record, 10, 100);
    EXPECT_NEAR(ComputeLevelCheck(record, 0.0, 150)->pressureHighM, 0.8, 1e-12);
    record[0] = 0x00;
    EXPECT_FALSE(ComputeLevelCheck(record, 0.0, 150));
}

TEST(OnlineDisplayCalc, TestPointsAreWordTriples) {
    // The frame is 6148 bytes, or 3074 words. Points start at byte 6, with x from the first word
    // of each triple and y from the second, both read as signed 16-bit values.
    auto record = Frame(0x03, 6148);
    PutWord(record, 6, -1000);
    PutWord(record, 8, 2000);
    PutWord(record, 10, 7); // the third word is not plotted
    PutWord(record, 12, 32767);
    PutWord(record, 14, -32768);
    const auto points = TestPoints(record);
    ASSERT_EQ(points.size(), std::size_t((3074 - 2) / 3));
    EXPECT_DOUBLE_EQ(points[0].x, -1000.0);
    EXPECT_DOUBLE_EQ(points[0].y, 2000.0);
    EXPECT_DOUBLE_EQ(points[1].x, 32767.0);
    EXPECT_DOUBLE_EQ(points[1].y, -32768.0);

    // A size word that claims more than the bytes held stops at the bytes.
    record.resize(100);
    // When the record is cut to 100 bytes, a triple counts once its x and y words fit, even if its
    // third word does not. Triples at 6, 12, … 96 give 16 points.
    EXPECT_EQ(TestPoints(record).size(), std::size_t((100 - 6 - 4) / 6 + 1));
    record[0] = 0;
    EXPECT_TRUE(TestPoints(record).empty());
}
