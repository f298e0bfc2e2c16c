#pragma once

// Converts triples between the instrument's coordinate systems (ENU, XYZ,
// BEAM) with one 3x3 matrix built from the head's beam transformation matrix,
// the orientation (upward or downward looking) and heading, pitch and roll.
// Matrix failures are caught: the operation returns false and ErrorText()
// holds the matrix library's message.

#include "math/Matrix.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

class CCoordTrans {
public:
    enum System { kEnu = 0, kXyz = 1, kBeam = 2 };

    // Head matrix words are fixed point with 4096 meaning 1.0.
    static constexpr double kHeadMatrixWordScale = 1.0 / 4096.0;

    CCoordTrans();
    virtual ~CCoordTrans();

    // Stores source and target, sets R to the identity, takes the nine values
    // as the beam-to-XYZ matrix row by row and computes with heading, pitch
    // and roll 0.
    bool SetMatrix(int source, int target, std::span<const double, 9> beamToXyz, bool downward);
    // The same from the head configuration's nine signed matrix words.
    bool SetMatrixFromHead(int source, int target, std::span<const std::int16_t, 9> headWords,
                           bool downward);

    // Rebuilds R for the stored source and target. Angles in degrees.
    bool Compute(double headingDeg, double pitchDeg, double rollDeg);

    // output = R * input.
    bool Transform(const std::array<double, 3>& input, std::array<double, 3>& output);

    const math::Matrix& WorkingMatrix() const { return m_r; }
    int Source() const { return m_source; }
    int Target() const { return m_target; }
    bool Downward() const { return m_downward; }
    const std::string& ErrorText() const { return m_errorText; }

private:
    math::Matrix HeadingTiltMatrix(double headingDeg, double pitchDeg, double rollDeg) const;

    math::Matrix m_r;
    int m_source = kBeam;
    int m_target = kBeam;
    bool m_downward = false;
    std::string m_errorText;
    math::Matrix m_t;         // beam to XYZ
    math::Matrix m_tDownward; // rows 2 and 3 of T negated
};

namespace rd {

struct MagnetometerCounts {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
};

// Tilt compensation of a sensor record's magnetometer triple during a compass
// calibration: XYZ to ENU with the head's matrix, the record's orientation bit
// as the downward flag, heading 90 degrees (no heading rotation) and the
// record's pitch and roll; each component rounded half away from zero and
// limited to the signed 16-bit range. Returns false (counts untouched, error
// text in the transformer) when the matrix cannot be built.
bool TiltCompensateMagnetometer(CCoordTrans& transformer,
                                std::span<const std::int16_t, 9> headMatrixWords, bool zAxisDown,
                                double pitchDeg, double rollDeg, MagnetometerCounts& counts);

} // namespace rd
