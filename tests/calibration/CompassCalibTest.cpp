#include "calibration/CCompassCalib.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct Point {
    std::int16_t x, y, z;
};

// Every point becomes one block of eight equal samples, so the block averages
// are the points / 100.
void AddBlocks(CCompassCalib& calib, const std::vector<Point>& points) {
    for (const Point& p : points)
        for (int i = 0; i < CCompassCalib::kSamplesPerBlock; ++i)
            calib.AddSample(p.x, p.y, p.z);
}

// Points of an ellipse: centre (cx, cy), half ranges rx, ry, constant z.
std::vector<Point> Ellipse(double cx, double cy, double rx, double ry, double z, int count = 12) {
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * i / count;
        points.push_back({static_cast<std::int16_t>(std::lround(cx + rx * std::cos(a))),
                          static_cast<std::int16_t>(std::lround(cy + ry * std::sin(a))),
                          static_cast<std::int16_t>(std::lround(z))});
    }
    return points;
}

TEST(CompassCalib, NeedsFortySamplesAndUsesWholeBlocksOnly) {
    const std::vector<Point> corners = {
        {1000, 0, 0}, {-1000, 0, 0}, {0, 2000, 0}, {0, -2000, 0}, {1000, 0, 0}};
    CCompassCalib calib;
    calib.Start(CCompassCalib::kMode2D, false);
    AddBlocks(calib, corners);
    // 39 samples: four whole blocks and seven samples; nothing is computed.
    CCompassCalib short39;
    short39.Start(CCompassCalib::kMode2D, false);
    for (int i = 0; i < 39; ++i)
        short39.AddSample(500, 500, 0);
    EXPECT_EQ(short39.Calculate(), 0);
    EXPECT_EQ(short39.GetResult().offsets, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(short39.GetResult().samples, 39);

    ASSERT_EQ(calib.Calculate(), 1); // 40 samples, 5 blocks
    const auto forty = calib.GetResult();
    const double estimate = calib.GetErrorEstimate();

    // Seven more wild samples do not make a block and change nothing.
    for (int i = 0; i < 7; ++i)
        calib.AddSample(30000, 30000, 30000);
    ASSERT_EQ(calib.Calculate(), 1);
    EXPECT_EQ(calib.GetResult().offsets, forty.offsets);
    EXPECT_EQ(calib.GetErrorEstimate(), estimate);
    EXPECT_EQ(calib.GetResult().samples, 47);
}

TEST(CompassCalib, TwoDimensionalCentreAndErrorEstimate) {
    struct Case {
        double rx, ry, expectedE;
    };
    // a = 1: e = 0; a = 0.5 and a = 2: e = 1, E = 26 - 6.
    for (const Case& c : {Case{2000, 2000, 0.0}, Case{1000, 2000, 20.0}, Case{2000, 1000, 20.0}}) {
        CCompassCalib calib;
        calib.Start(CCompassCalib::kMode2D, false);
        AddBlocks(calib, Ellipse(300, -150, c.rx, c.ry, -4000));
        ASSERT_EQ(calib.Calculate(), 1);
        EXPECT_NEAR(calib.GetErrorEstimate(), c.expectedE, 1e-9) << c.rx << "/" << c.ry;
        const auto result = calib.GetResult();
        EXPECT_NEAR(result.offsets[0], 3.0, 1e-9);
        EXPECT_NEAR(result.offsets[1], -1.5, 1e-9);
        EXPECT_NEAR(result.offsets[2], -40.0, 1e-9);
        // The two-dimensional mode leaves the matrix alone without rescaling.
        EXPECT_EQ(result.matrix, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    }
}

TEST(CompassCalib, TwoDimensionalRescaleMapsCentreBackThroughTheMatrix) {
    CCompassCalib calib;
    calib.Start(CCompassCalib::kMode2D, true);
    AddBlocks(calib, Ellipse(400, 200, 2000, 1000, 0));
    ASSERT_EQ(calib.Calculate(), 1);
    const auto result = calib.GetResult();
    EXPECT_NEAR(result.matrix[0], 0.5, 1e-9);
    EXPECT_NEAR(result.matrix[4], 1.0, 1e-9);
    EXPECT_NEAR(result.offsets[0], 8.0, 1e-9); // 4 / 0.5
    EXPECT_NEAR(result.offsets[1], 2.0, 1e-9);

    // Z axis down: the Y centre changes sign.
    CCompassCalib down;
    down.Start(CCompassCalib::kMode2D, true);
    down.SetZAxisDown(true);
    AddBlocks(down, Ellipse(400, 200, 2000, 1000, 0));
    ASSERT_EQ(down.Calculate(), 1);
    EXPECT_NEAR(down.GetResult().offsets[1], -2.0, 1e-9);
}

TEST(CompassCalib, TwoDimensionalStoreIsAnIncrementOfTheInstrumentWords) {
    CCompassCalib::HeadWords words = {30000, 10, -20, 5, 31000, 0, 0, 0, 32767, 100, -50, 77};
    for (bool rescale : {false, true}) {
        CCompassCalib calib;
        calib.LoadFromHead(words);
        calib.Start(CCompassCalib::kMode2D, rescale);
        AddBlocks(calib, Ellipse(123, -250, 1500, 1400, 0, 16));
        ASSERT_EQ(calib.Calculate(), 1);
        auto stored = words;
        calib.StoreToHead(stored);
        const auto result = calib.GetResult();
        if (rescale) {
            for (std::size_t i = 0; i < 9; ++i)
                EXPECT_EQ(stored[i], std::lround(result.matrix[i] * 32767.0)) << i;
            EXPECT_NE(stored[0], words[0]);
        } else {
            for (std::size_t i = 0; i < 9; ++i)
                EXPECT_EQ(stored[i], words[i]) << i;
        }
        EXPECT_EQ(stored[9], words[9] - std::lround(result.offsets[0] * 100.0));
        EXPECT_EQ(stored[10], words[10] - std::lround(result.offsets[1] * 100.0));
        EXPECT_EQ(stored[11], 77);
        if (!rescale) {
            EXPECT_EQ(stored[9], 100 - 123);
            EXPECT_EQ(stored[10], -50 + 250);
        }
    }
}

TEST(CompassCalib, ThreeDimensionalTurnsGiveTiltCouplingRatioAndOffsets) {
    CCompassCalib calib;
    calib.LoadFromHead(CCompassCalib::IdentityHeadWords());
    calib.Start(CCompassCalib::kModeStepZDown, false);
    // Step 0: Z down, X range 3000, Y range 4000 (r0 = 0.75), Z 40 +- 10.
    auto turn0 = Ellipse(100, 200, 1500, 2000, 4000);
    turn0.push_back({100, 200, 4000 + 1000});
    turn0.push_back({100, 200, 4000 - 1000});
    AddBlocks(calib, turn0);
    ASSERT_EQ(calib.Calculate(), 1);
    EXPECT_EQ(calib.GetResult().matrix, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));

    // Step 1: Z up, X range 3000, Y range 3000 (r1 = 1), Z -40 +- 10.
    calib.Start(CCompassCalib::kModeStepZUp, false);
    auto turn1 = Ellipse(-100, 300, 1500, 1500, -4000);
    turn1.push_back({-100, 300, -4000 + 1000});
    turn1.push_back({-100, 300, -4000 - 1000});
    AddBlocks(calib, turn1);
    ASSERT_EQ(calib.Calculate(), 1);
    const auto k = calib.GetResult().matrix;
    const double d = 50.0 - (-50.0);
    const double r = (0.75 + 1.0) / 2.0;
    EXPECT_NEAR(k[2], -0.5 * (2.0 - (-2.0)) / d, 1e-9);
    EXPECT_NEAR(k[5], -0.5 * (4.0 - 6.0) / d, 1e-9);
    // r <= 1: K[0] keeps its 1, K[4] = r; the largest element is 1, so the
    // normalisation changes nothing.
    EXPECT_NEAR(k[0], 1.0, 1e-12);
    EXPECT_NEAR(k[4], r, 1e-12);
    EXPECT_TRUE(std::isfinite(calib.GetResult().offsets[0]));
    EXPECT_EQ(calib.GetResult().offsets[2], 0.0);
}

TEST(CompassCalib, StepTwoWithoutStepOneFailsAndKeepsTheResult) {
    CCompassCalib calib;
    calib.Start(CCompassCalib::kModeStepZUp, false);
    AddBlocks(calib, Ellipse(0, 0, 1000, 1000, 100));
    EXPECT_EQ(calib.Calculate(), 0);
    EXPECT_EQ(calib.GetResult().matrix, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(CompassCalib, NormalisationDividesByTheLargestElementAndRefusesNone) {
    // K = 2 x identity, O = (-0.5, 1, 2): mode 0 divides all by 2.
    CCompassCalib calib;
    calib.LoadFromHead(
        CCompassCalib::HeadWords{16000, 0, 0, 0, 16000, 0, 0, 0, 8000, 50, -100, -200});
    // Make the largest element 16000/32767 and check the division.
    calib.Start(CCompassCalib::kModeStepZDown, false);
    AddBlocks(calib, Ellipse(0, 0, 1000, 1000, 0));
    ASSERT_EQ(calib.Calculate(), 1);
    const double g = 16000.0 / 32767.0;
    const auto result = calib.GetResult();
    EXPECT_NEAR(result.matrix[0], 1.0, 1e-12);
    EXPECT_NEAR(result.matrix[8], 8000.0 / 32767.0 / g, 1e-12);
    EXPECT_NEAR(result.offsets[0], -0.5 / g, 1e-12);

    // Every element <= 0: no division by zero, nothing changes.
    CCompassCalib negative;
    CCompassCalib::HeadWords words{};
    words[0] = words[4] = words[8] = -32767;
    negative.LoadFromHead(words);
    negative.Start(CCompassCalib::kModeStepZDown, false);
    AddBlocks(negative, Ellipse(0, 0, 1000, 1000, 0));
    EXPECT_EQ(negative.Calculate(), 0);
    EXPECT_EQ(negative.GetResult().matrix[0], -1.0);
}

TEST(CompassCalib, BadSampleRuleOfTheSideSteps) {
    struct Case {
        unsigned mode;
        Point sample;
        int bad;
    };
    // |y| (step 3) or |x| (step 4) above 0.1 |B| is bad. An integer vector
    // cannot sit exactly on 0.1 |B| except the zero vector; the pairs
    // bracket the line from both sides.
    const Case cases[] = {
        {CCompassCalib::kModeStepY, {0, 0, 0}, 0},     {CCompassCalib::kModeStepY, {0, 1, 10}, 0},
        {CCompassCalib::kModeStepY, {0, 1, 9}, 1},     {CCompassCalib::kModeStepY, {1, 0, 9}, 0},
        {CCompassCalib::kModeStepX, {1, 0, 10}, 0},    {CCompassCalib::kModeStepX, {1, 0, 9}, 1},
        {CCompassCalib::kModeStepX, {0, 5, 9}, 0},     {CCompassCalib::kMode2D, {0, 100, 1}, 0},
        {CCompassCalib::kModeStepZUp, {100, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        CCompassCalib calib;
        calib.Start(c.mode, false);
        calib.AddSample(c.sample.x, c.sample.y, c.sample.z);
        EXPECT_EQ(calib.GetResult().badSamples, c.bad)
            << c.mode << ": " << c.sample.x << "," << c.sample.y << "," << c.sample.z;
    }
}

TEST(CompassCalib, HeadWordsConvertBothWays) {
    CCompassCalib calib;
    const CCompassCalib::HeadWords words = {32767, -100, 250,   0,     30000, -7,
                                            1,     2,    20000, -1234, 567,   -89};
    calib.LoadFromHead(words);
    const auto result = calib.GetResult();
    EXPECT_DOUBLE_EQ(result.matrix[1], -100.0 / 32767.0);
    EXPECT_DOUBLE_EQ(result.offsets[0], 12.34);
    EXPECT_DOUBLE_EQ(result.offsets[2], 0.89);
    calib.Start(CCompassCalib::kModeStepX, false); // any mode but 10: all twelve words
    CCompassCalib::HeadWords stored{};
    calib.StoreToHead(stored);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(stored[i], words[i]) << i;

    const auto identity = CCompassCalib::IdentityHeadWords();
    for (std::size_t i = 0; i < identity.size(); ++i)
        EXPECT_EQ(identity[i], (i == 0 || i == 4 || i == 8) ? 0x7FFF : 0) << i;
}

TEST(CompassCalib, CouplingSignFollowsTheTighterCircle) {
    // B leaks into A with +0.2: the minus form is the rounder one, so the
    // coefficient that takes the leak out is negative.
    std::vector<double> a, b;
    for (int i = 0; i < 16; ++i) {
        const double t = 2.0 * 3.14159265358979323846 * i / 16;
        b.push_back(std::sin(t));
        a.push_back(std::cos(t) + 0.2 * std::sin(t));
    }
    const double k = rd::calib::Coupling(a, b);
    EXPECT_LT(k, 0.0);
    EXPECT_EQ(rd::calib::Coupling(b, a), k); // symmetric in the pair
    for (double& v : a)
        v = -v;
    EXPECT_GT(rd::calib::Coupling(a, b), 0.0);
}

} // namespace
