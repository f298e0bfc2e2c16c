/*
 * Checks CCoordTrans, which turns three-component vectors between beam, instrument XYZ and earth
 * ENU systems through a working matrix, and the magnetometer tilt correction built on it.
 * SetMatrix or SetMatrixFromHead fixes the source, target, head matrix and orientation. Compute
 * then rebuilds the working matrix from heading, pitch and roll, and Transform applies it.
 * Expected matrices come from HeadingTilt and Flip, which are written here apart from the class,
 * so a wrong sign or factor order in the class shows up as a mismatch. A failure returns false
 * with the reason in ErrorText, and the working matrix keeps its last good value.
 */
#include "data/CCoordTrans.h"
#include "data/CSensorData.h"
#include "data/RecordBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using math::Matrix;

// Degrees per radian; each angle given in degrees is divided by it before the trigonometric calls.
constexpr double kRad = 57.29577951308232;

// Checks the shape with ASSERT before the element loop, so a size mismatch stops the helper
// instead of indexing outside either matrix; the streamed text names the row and column that
// differ.
void ExpectNear(const Matrix& actual, const Matrix& expected, double tolerance = 1e-12) {
    ASSERT_EQ(actual.Rows(), expected.Rows());
    ASSERT_EQ(actual.Cols(), expected.Cols());
    for (std::size_t r = 0; r < actual.Rows(); ++r)
        for (std::size_t c = 0; c < actual.Cols(); ++c)
            EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << "at " << r << "," << c;
}

// A zero tolerance makes EXPECT_NEAR demand equal values; it is used where the class must produce
// exact 0, 1 or power-of-two results.
void ExpectExact(const Matrix& actual, const Matrix& expected) {
    ExpectNear(actual, expected, 0.0);
}

// Heading-and-tilt matrix written out independently of the class.
Matrix HeadingTilt(double heading, double pitch, double roll) {
    // Heading is offset by 90, so heading 90 gives h = 0 and an identity heading part. Heading 0
    // gives h = -90 degrees, with cos 0 and sin -1, which is the quarter turn
    // {{0,-1,0},{1,0,0},{0,0,1}}.
    const double h = (heading - 90.0) / kRad;
    const double p = pitch / kRad;
    const double r = roll / kRad;
    const Matrix hm{{std::cos(h), std::sin(h), 0}, {-std::sin(h), std::cos(h), 0}, {0, 0, 1}};
    // Pitch and roll part; with both at zero it is the identity, so HeadingTilt(90, 0, 0) is the
    // identity too.
    const Matrix pm{{std::cos(p), -std::sin(p) * std::sin(r), -std::cos(r) * std::sin(p)},
                    {0, std::cos(r), -std::sin(r)},
                    {std::sin(p), std::sin(r) * std::cos(p), std::cos(r) * std::cos(p)}};
    // The heading part multiplies the tilt part from the left: hm * pm, not the reverse.
    return hm * pm;
}

// Negates columns 1 and 2, which is the same as multiplying by diag(1, -1, -1) on the right; this
// is how a downward-looking instrument appears in every expected matrix.
Matrix Flip(Matrix m) {
    for (std::size_t r = 0; r < 3; ++r) {
        m(r, 1) = -m(r, 1);
        m(r, 2) = -m(r, 2);
    }
    return m;
}

// A typical two-beam-plus-vertical head matrix, deliberately not orthogonal.
constexpr std::array<double, 9> kT = {1.1831, -1.1831, 0.0, 0.5518, 0.5518, -0.8, 0.2, 0.1, 1.0};
const Matrix kTMatrix{{1.1831, -1.1831, 0.0}, {0.5518, 0.5518, -0.8}, {0.2, 0.1, 1.0}};
// kTMatrix with rows 1 and 2 negated, equal to diag(1, -1, -1) * kTMatrix; hp * kTDownward is
// therefore Flip(hp) * kTMatrix.
const Matrix kTDownward{{1.1831, -1.1831, 0.0}, {-0.5518, -0.5518, 0.8}, {-0.2, -0.1, -1.0}};

// A fresh object holds a zero matrix, not the identity, with beam as both source and target,
// upward orientation and no error.
TEST(CoordTrans, ConstructedEmpty) {
    CCoordTrans trans;
    ExpectExact(trans.WorkingMatrix(), Matrix(3, 3));
    EXPECT_EQ(trans.Source(), CCoordTrans::kBeam);
    EXPECT_EQ(trans.Target(), CCoordTrans::kBeam);
    EXPECT_FALSE(trans.Downward());
    EXPECT_EQ(trans.ErrorText(), "");
}

// SetMatrix alone already leaves the matrix for heading, pitch and roll of zero, so no Compute
// call is needed before Transform.
TEST(CoordTrans, HeadingZeroXyzToEnuIsExactQuarterTurn) {
    CCoordTrans trans;
    ASSERT_TRUE(trans.SetMatrix(CCoordTrans::kXyz, CCoordTrans::kEnu, kT, false));
    ExpectExact(trans.WorkingMatrix(), Matrix{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}});
    std::array<double, 3> out{};
    ASSERT_TRUE(trans.Transform({1, 0, 0}, out));
    // Exact array equality: the quarter turn must carry no rounding residue from cos and sin.
    EXPECT_EQ(out, (std::array<double, 3>{0, 1, 0}));
}

// Compute with heading 90 and no tilt must give exactly the identity when upward and diag(1, -1,
// -1) when downward, not merely values within rounding.
TEST(CoordTrans, HeadingNinetyIsIdentityOrFlipWhenDownward) {
    CCoordTrans trans;
    ASSERT_TRUE(trans.SetMatrix(CCoordTrans::kXyz, CCoordTrans::kEnu, kT, false));
    ASSERT_TRUE(trans.Compute(90, 0, 0));
    ExpectExact(trans.WorkingMatrix(), Matrix::Identity(3));
    ASSERT_TRUE(trans.SetMatrix(CCoordTrans::kXyz, CCoordTrans::kEnu, kT, true));
    ASSERT_TRUE(trans.Compute(90, 0, 0));
    ExpectExact(trans.WorkingMatrix(), Matrix{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}});
}

// Checks each source, target and orientation against a matrix built from HeadingTilt, kTMatrix and
// Flip; a reverse direction expects the inverse of the forward product.
TEST(CoordTrans, EverySourceTargetPair) {
    const double heading = 123.4, pitch = 7.5, roll = -12.25;
    const Matrix hp = HeadingTilt(heading, pitch, roll);
    struct Case {
        int source;
        int target;
        bool downward;
        Matrix expected;
    };
    const Case cases[] = {
        {CCoordTrans::kBeam, CCoordTrans::kXyz, false, kTMatrix},
        {CCoordTrans::kBeam, CCoordTrans::kXyz, true, kTMatrix}, // orientation plays no part
        {CCoordTrans::kBeam, CCoordTrans::kEnu, false, hp * kTMatrix},
        {CCoordTrans::kBeam, CCoordTrans::kEnu, true, hp * kTDownward},
        {CCoordTrans::kXyz, CCoordTrans::kBeam, false, kTMatrix.Inverse()},
        {CCoordTrans::kXyz, CCoordTrans::kBeam, true, kTMatrix.Inverse()},
        {CCoordTrans::kXyz, CCoordTrans::kEnu, false, hp},
        {CCoordTrans::kXyz, CCoordTrans::kEnu, true, Flip(hp)},
        {CCoordTrans::kEnu, CCoordTrans::kXyz, false, hp.Inverse()},
        {CCoordTrans::kEnu, CCoordTrans::kXyz, true, Flip(hp).Inverse()},
        {CCoordTrans::kEnu, CCoordTrans::kBeam, false, (hp * kTMatrix).Inverse()},
        {CCoordTrans::kEnu, CCoordTrans::kBeam, true, (hp * kTDownward).Inverse()},
        // The same system, or a system the instrument does not name: R stays as it was.
        {CCoordTrans::kEnu, CCoordTrans::kEnu, false, Matrix::Identity(3)},
        {CCoordTrans::kXyz, CCoordTrans::kXyz, true, Matrix::Identity(3)},
        {CCoordTrans::kBeam, CCoordTrans::kBeam, false, Matrix::Identity(3)},
        {CCoordTrans::kXyz, 7, false, Matrix::Identity(3)},
    };
    // Each case uses a new object, so nothing carries over between cases, and SCOPED_TRACE names
    // the failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source << " target " << c.target
                                        << (c.downward ? " downward" : " upward"));
        CCoordTrans trans;
        ASSERT_TRUE(trans.SetMatrix(c.source, c.target, kT, c.downward));
        ASSERT_TRUE(trans.Compute(heading, pitch, roll));
        ExpectNear(trans.WorkingMatrix(), c.expected);
    }
}

// For each pair and orientation, a forward transform followed by a backward one must return the
// input within 1e-12, which shows that each reverse matrix inverts the forward one.
TEST(CoordTrans, OppositeDirectionsUndoEachOther) {
    const std::array<double, 3> velocity{0.31, -1.2, 0.05};
    for (bool downward : {false, true})
        for (auto [from, to] : {std::pair{CCoordTrans::kBeam, CCoordTrans::kEnu},
                                std::pair{CCoordTrans::kBeam, CCoordTrans::kXyz},
                                std::pair{CCoordTrans::kXyz, CCoordTrans::kEnu}}) {
            CCoordTrans forward, backward;
            ASSERT_TRUE(forward.SetMatrix(from, to, kT, downward));
            ASSERT_TRUE(backward.SetMatrix(to, from, kT, downward));
            ASSERT_TRUE(forward.Compute(301.0, -3.0, 22.0));
            ASSERT_TRUE(backward.Compute(301.0, -3.0, 22.0));
            std::array<double, 3> there{}, back{};
            ASSERT_TRUE(forward.Transform(velocity, there));
            ASSERT_TRUE(backward.Transform(there, back));
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back[i], velocity[i], 1e-12) << from << "->" << to << " " << i;
        }
}

// Head words are divided by 4096: 4096 gives 1, 2048 gives 0.5, 1 gives 0.000244140625, 32767
// gives 7.999755859375 and -32768 gives -8. Dividing by a power of two keeps these results exact.
TEST(CoordTrans, HeadWordsAreFixedPointOf4096) {
    const std::array<std::int16_t, 9> identityWords{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    CCoordTrans trans;
    ASSERT_TRUE(
        trans.SetMatrixFromHead(CCoordTrans::kEnu, CCoordTrans::kBeam, identityWords, false));
    ASSERT_TRUE(trans.Compute(45, 10, -5));
    // Identity words make the head matrix the identity, so ENU to beam leaves only the inverted
    // heading and tilt.
    ExpectNear(trans.WorkingMatrix(), HeadingTilt(45, 10, -5).Inverse());

    const std::array<std::int16_t, 9> words{2048, -4096, 1, 32767, -32768, 0, 0, 0, 4096};
    // Beam to XYZ uses the scaled head matrix as it is, with no Compute call and no downward flip.
    ASSERT_TRUE(trans.SetMatrixFromHead(CCoordTrans::kBeam, CCoordTrans::kXyz, words, true));
    ExpectExact(trans.WorkingMatrix(),
                Matrix{{0.5, -1.0, 0.000244140625}, {7.999755859375, -8.0, 0.0}, {0.0, 0.0, 1.0}});
}

// A zero head matrix cannot be inverted; only directions that need its inverse fail.
TEST(CoordTrans, SingularMatrixIsCaughtIntoErrorText) {
    const std::array<std::int16_t, 9> zeroWords{};
    CCoordTrans trans;
    EXPECT_FALSE(trans.SetMatrixFromHead(CCoordTrans::kXyz, CCoordTrans::kBeam, zeroWords, false));
    EXPECT_EQ(trans.ErrorText(), "Inversion of a singular matrix");
    // R keeps what it held: the identity Set matrix put there.
    ExpectExact(trans.WorkingMatrix(), Matrix::Identity(3));
    // Compute also fails on this object while the singular head matrix is set.
    EXPECT_FALSE(trans.Compute(10, 0, 0));
    // Beam to XYZ or ENU uses the head matrix without inverting it, so a zero matrix is accepted.
    for (int target : {CCoordTrans::kXyz, CCoordTrans::kEnu})
        EXPECT_TRUE(trans.SetMatrixFromHead(CCoordTrans::kBeam, target, zeroWords, false));
    EXPECT_FALSE(trans.SetMatrixFromHead(CCoordTrans::kEnu, CCoordTrans::kBeam, zeroWords, false));
    EXPECT_EQ(trans.ErrorText(), "Inversion of a singular matrix");
}

TEST(CoordTrans, NotANumberAnglesFailOrPropagateWithoutCrash) {
    // Into ENU the angles are not inverted: the unknown heading shows as NaN
    // in every component, never as a plausible velocity.
    CCoordTrans toEnu;
    ASSERT_TRUE(toEnu.SetMatrix(CCoordTrans::kXyz, CCoordTrans::kEnu, kT, false));
    // Compute succeeds with NaN angles when no inversion is needed; the NaN then spreads through
    // Transform.
    EXPECT_TRUE(toEnu.Compute(NAN, NAN, NAN));
    std::array<double, 3> out{};
    EXPECT_TRUE(toEnu.Transform({1, 2, 3}, out));
    for (double component : out)
        EXPECT_TRUE(std::isnan(component));
    // Out of ENU the matrix is inverted: no pivot is found, the computation
    // fails with the inversion's text and R keeps the last good rotation.
    CCoordTrans fromEnu;
    ASSERT_TRUE(fromEnu.SetMatrix(CCoordTrans::kEnu, CCoordTrans::kXyz, kT, false));
    ASSERT_TRUE(fromEnu.Compute(45, 10, -5));
    const Matrix good = fromEnu.WorkingMatrix();
    ExpectNear(good, HeadingTilt(45, 10, -5).Inverse());
    EXPECT_FALSE(fromEnu.Compute(NAN, NAN, NAN));
    EXPECT_EQ(fromEnu.ErrorText(), "Inversion of a singular matrix");
    ExpectExact(fromEnu.WorkingMatrix(), good);
}

// One magnetometer case: the input counts, the tilt angles, and zAxisDown, which decides whether Y
// and Z are flipped.
struct TiltCase {
    const char* what;
    bool zAxisDown;
    double pitch;
    double roll;
    rd::MagnetometerCounts in;
};

// The expected counts use HeadingTilt at heading 90, whose heading part is the identity, so only
// pitch and roll act; Flip covers a downward Z axis.
TEST(MagnetometerTilt, RotatesByPitchAndRollAndRoundsHalfAwayFromZero) {
    const std::array<std::int16_t, 9> head{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    const TiltCase cases[] = {
        {"level, looking up", false, 0, 0, {120, -340, 560}},
        {"level, looking down", true, 0, 0, {120, -340, 560}},
        {"pitched", false, 12.5, 0, {1000, 200, -3000}},
        {"rolled down", true, 0, -33.3, {-701, 999, 4}},
        {"both", false, -8.1, 17.9, {-15000, 15000, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Matrix expected = HeadingTilt(90, c.pitch, c.roll);
        if (c.zAxisDown)
            expected = Flip(expected);
        const double in[3] = {double(c.in.x), double(c.in.y), double(c.in.z)};
        std::int16_t want[3];
        // std::lround rounds halves away from zero, the rule under test. The inputs are small
        // enough that the cast to 16 bits does not wrap: the largest rotated magnitude is about
        // 21213.
        for (std::size_t r = 0; r < 3; ++r)
            want[r] = static_cast<std::int16_t>(std::lround(
                expected(r, 0) * in[0] + expected(r, 1) * in[1] + expected(r, 2) * in[2]));

        CCoordTrans trans;
        rd::MagnetometerCounts counts = c.in;
        // The function leaves the passed object set from XYZ to ENU with the given orientation, as
        // the last three checks show.
        ASSERT_TRUE(
            rd::TiltCompensateMagnetometer(trans, head, c.zAxisDown, c.pitch, c.roll, counts));
        EXPECT_EQ(counts.x, want[0]);
        EXPECT_EQ(counts.y, want[1]);
        EXPECT_EQ(counts.z, want[2]);
        EXPECT_EQ(trans.Source(), CCoordTrans::kXyz);
        EXPECT_EQ(trans.Target(), CCoordTrans::kEnu);
        EXPECT_EQ(trans.Downward(), c.zAxisDown);
    }
}

TEST(MagnetometerTilt, HalvesRoundAwayFromZeroAndLargeValuesStayInRange) {
    // Rolled 60 degrees looking up: y' = y*cos60 - z*sin60 = y/2 when z = 0.
    const std::array<std::int16_t, 9> head{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    CCoordTrans trans;
    // With z = 0 and roll 60, y' = -3 * 0.5 = -1.5, which is exactly the halfway case.
    rd::MagnetometerCounts counts{0, -3, 0};
    ASSERT_TRUE(rd::TiltCompensateMagnetometer(trans, head, false, 0, 60, counts));
    EXPECT_EQ(counts.y, -2); // -1.5 rounds away from zero

    // A full-scale vector tilted 45 degrees has a component of about 46340
    // counts: it is held at the 16-bit limit rather than wrapping negative.
    counts = {0, 32767, 32767};
    ASSERT_TRUE(rd::TiltCompensateMagnetometer(trans, head, false, 0, 45, counts));
    EXPECT_EQ(counts.z, 32767);
    // The negative full-scale vector gives about -46341 and must clamp at -32768.
    counts = {0, -32768, -32768};
    ASSERT_TRUE(rd::TiltCompensateMagnetometer(trans, head, false, 0, 45, counts));
    EXPECT_EQ(counts.z, -32768);
}

TEST(MagnetometerTilt, SensorRecordOrientationBitLooksDownAndCountsAreStoredBack) {
    // Level instrument with its Z axis down: status bit 0 (the byte at offset
    // 12 of the sensor record) flips Y and Z.
    rd::SensorRecordFields fields;
    fields.pressureHighByte = 0x01;
    fields.magnetometerX = 100;
    fields.magnetometerY = 200;
    fields.magnetometerZ = -300;
    CSensorData sensor;
    // Only pressureHighByte and the magnetometer fields are set. The expected counts are the input
    // with Y and Z negated, which holds only if pitch and roll decode as zero.
    sensor.Decode(rd::BuildSensorRecord(fields));
    const SensorValues& v = sensor.Values();
    rd::MagnetometerCounts counts{v.magnetometerX, v.magnetometerY, v.magnetometerZ};
    const std::array<std::int16_t, 9> head{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    CCoordTrans trans;
    ASSERT_TRUE(rd::TiltCompensateMagnetometer(trans, head, (v.status & 1) != 0, v.pitchDeg,
                                               v.rollDeg, counts));
    // SetMagnetometer stores the compensated counts back into the sensor object, so Values()
    // reports them.
    sensor.SetMagnetometer(counts.x, counts.y, counts.z);
    EXPECT_EQ(sensor.Values().magnetometerX, 100);
    EXPECT_EQ(sensor.Values().magnetometerY, -200);
    EXPECT_EQ(sensor.Values().magnetometerZ, 300);
}

} // namespace
