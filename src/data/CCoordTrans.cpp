/*
 * Builds a 3x3 matrix R that carries vectors between beam, instrument (xyz) and earth (ENU)
 * coordinates, then applies it. SetMatrix stores the beam-to-xyz matrix and its downward form and
 * chooses source and target. Compute then rebuilds R from heading, pitch and roll, and Transform
 * multiplies a vector by the current R. Matrix errors are caught and kept as text.
 */
#include "data/CCoordTrans.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Degrees in one radian, 180/pi.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr std::size_t kDim = 3;

// Negates the second and third column: the instrument looking down.
math::Matrix Flipped(math::Matrix m) {
    // Negating columns is multiplying on the right by diag(1, -1, -1), so Flipped(hp) * t equals
    // hp * m_tDownward, where the rows are negated instead.
    for (std::size_t row = 0; row < kDim; ++row) {
        m(row, 1) = -m(row, 1);
        m(row, 2) = -m(row, 2);
    }
    return m;
}

// Rounds and saturates to int16: 2.5 gives 3, -2.5 gives -3, 40000.4 gives 32767 and NaN gives 0.
std::int16_t RoundToCounts(double value) {
    const double rounded = std::round(value); // halves away from zero
    if (std::isnan(rounded))
        return 0;
    return static_cast<std::int16_t>(
        std::clamp(rounded, static_cast<double>(std::numeric_limits<std::int16_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int16_t>::max())));
}

} // namespace

CCoordTrans::CCoordTrans() : m_r(kDim, kDim), m_t(kDim, kDim), m_tDownward(kDim, kDim) {}

CCoordTrans::~CCoordTrans() = default;

bool CCoordTrans::SetMatrix(int source, int target, std::span<const double, 9> beamToXyz,
                            bool downward) {
    m_source = source;
    m_target = target;
    // R starts as the identity, and Compute keeps it for any pair it does not handle.
    m_r = math::Matrix::Identity(kDim);
    math::Matrix t(kDim, kDim);
    // The nine values fill the matrix row by row: element 5 goes to row 1, column 2.
    for (std::size_t k = 0; k < beamToXyz.size(); ++k)
        t(k / kDim, k % kDim) = beamToXyz[k];
    math::Matrix tDownward = t;
    for (std::size_t col = 0; col < kDim; ++col) {
        tDownward(1, col) = -t(1, col);
        tDownward(2, col) = -t(2, col);
    }
    m_t = t;
    m_tDownward = tDownward;
    m_downward = downward;
    // Builds R at zero attitude so Transform can be used at once; the result of that build is
    // returned.
    return Compute(0.0, 0.0, 0.0);
}

bool CCoordTrans::SetMatrixFromHead(int source, int target,
                                    std::span<const std::int16_t, 9> headWords, bool downward) {
    std::array<double, 9> values{};
    for (std::size_t k = 0; k < values.size(); ++k)
        values[k] = headWords[k] * kHeadMatrixWordScale;
    return SetMatrix(source, target, values, downward);
}

math::Matrix CCoordTrans::HeadingTiltMatrix(double headingDeg, double pitchDeg,
                                            double rollDeg) const {
    // Heading 0 is common enough to be taken exactly: cos(-90 deg) = 0.
    double ch = 0.0;
    double sh = -1.0;
    if (headingDeg != 0.0) {
        // The heading enters shifted by -90 degrees. Heading 90 gives h = 0, so ch = 1, sh = 0 and
        // the heading matrix is the identity; heading 0 gives the preset ch = 0, sh = -1.
        const double h = (headingDeg - 90.0) / kDegreesPerRadian;
        ch = std::cos(h);
        sh = std::sin(h);
    }
    const math::Matrix heading{{ch, sh, 0.0}, {-sh, ch, 0.0}, {0.0, 0.0, 1.0}};

    const double p = pitchDeg / kDegreesPerRadian;
    const double r = rollDeg / kDegreesPerRadian;
    const double cp = std::cos(p);
    const double sp = std::sin(p);
    const double cr = std::cos(r);
    const double sr = std::sin(r);
    // With pitch and roll both zero, the tilt matrix is the identity and the result reduces to the
    // heading rotation.
    const math::Matrix tilt{{cp, -sp * sr, -cr * sp}, {0.0, cr, -sr}, {sp, sr * cp, cr * cp}};
    return heading * tilt;
}

bool CCoordTrans::Compute(double headingDeg, double pitchDeg, double rollDeg) {
    try {
        math::Matrix hp;
        // hp is built only when one side is ENU; the beam-xyz pairs do not use the attitude.
        if (m_source == kEnu || m_target == kEnu)
            hp = HeadingTiltMatrix(headingDeg, pitchDeg, rollDeg);
        const math::Matrix& t = m_downward ? m_tDownward : m_t;
        if (m_source == kBeam && m_target == kXyz)
            m_r = m_t;
        else if (m_source == kBeam && m_target == kEnu)
            m_r = hp * t;
        else if (m_source == kXyz && m_target == kBeam)
            m_r = m_t.Inverse();
        else if (m_source == kXyz && m_target == kEnu)
            m_r = m_downward ? Flipped(hp) : hp;
        else if (m_source == kEnu && m_target == kXyz)
            m_r = (m_downward ? Flipped(hp) : hp).Inverse();
        else if (m_source == kEnu && m_target == kBeam)
            m_r = (hp * t).Inverse();
        // Any other pair, the same system included, leaves R as it is.
        return true;
    } catch (const math::matrix_error& error) {
        // Reached when a product or Inverse throws; R keeps the value it had before this call.
        m_errorText = error.what();
        return false;
    }
}

bool CCoordTrans::Transform(const std::array<double, 3>& input, std::array<double, 3>& output) {
    try {
        // The input is treated as a column vector, so output = R * input.
        math::Matrix column(kDim, 1);
        for (std::size_t i = 0; i < kDim; ++i)
            column(i, 0) = input[i];
        const math::Matrix result = m_r * column;
        for (std::size_t i = 0; i < kDim; ++i)
            output[i] = result(i, 0);
        return true;
    } catch (const math::matrix_error& error) {
        m_errorText = error.what();
        return false;
    }
}

namespace rd {

bool TiltCompensateMagnetometer(CCoordTrans& transformer,
                                std::span<const std::int16_t, 9> headMatrixWords, bool zAxisDown,
                                double pitchDeg, double rollDeg, MagnetometerCounts& counts) {
    // Heading 90 degrees makes the heading rotation the identity, so only the
    // tilt is taken out of the field vector.
    constexpr double kNoHeadingRotationDeg = 90.0;
    // The transformer's source, target and matrix are replaced on every call, so no earlier setup
    // carries over. counts changes only when every step succeeds.
    if (!transformer.SetMatrixFromHead(CCoordTrans::kXyz, CCoordTrans::kEnu, headMatrixWords,
                                       zAxisDown) ||
        !transformer.Compute(kNoHeadingRotationDeg, pitchDeg, rollDeg))
        return false;
    std::array<double, 3> levelled{};
    if (!transformer.Transform({double(counts.x), double(counts.y), double(counts.z)}, levelled))
        return false;
    // A tilted vector can have a component beyond the 16-bit range.
    counts = {RoundToCounts(levelled[0]), RoundToCounts(levelled[1]), RoundToCounts(levelled[2])};
    return true;
}

} // namespace rd
