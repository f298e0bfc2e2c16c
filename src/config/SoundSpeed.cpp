/*
 * Evaluates the sea-water sound speed as a pure-water part plus salinity terms in S, S to the
 * power 3/2 and S squared, each a polynomial in temperature and pressure built from the
 * coefficient tables. It also turns that speed into the instrument's table of sound-speed words
 * for a fixed salinity.
 */
#include "config/SoundSpeed.h"

#include <cmath>

namespace rd {
namespace {

// Polynomial in T with coefficients c[0] + c[1]*T + ...
template <std::size_t N> double Poly(const double (&c)[N], double t) {
    // Horner's rule, from the highest coefficient down: for c = {1, 2, 3} and t = 2 it gives (3*2
    // + 2)*2 + 1 = 17.
    double value = 0.0;
    for (std::size_t i = N; i-- > 0;)
        value = value * t + c[i];
    return value;
}

// Pure-water part Cw(T, P).
constexpr double kCw0[] = {1402.388, 5.03711, -5.80852e-2, 3.3420e-4, -1.47800e-6, 3.1464e-9};
constexpr double kCw1[] = {0.153563, 6.8982e-4, -8.1788e-6, 1.3621e-7, -6.1185e-10};
constexpr double kCw2[] = {3.1260e-5, -1.7107e-6, 2.5974e-8, -2.5335e-10, 1.0405e-12};
constexpr double kCw3[] = {-9.7729e-9, 3.8504e-10, -2.3643e-12};

// Salinity term A(T, P), multiplied by S.
constexpr double kA0[] = {1.389, -1.262e-2, 7.164e-5, 2.006e-6, -3.21e-8};
constexpr double kA1[] = {9.4742e-5, -1.2580e-5, -6.4885e-8, 1.0507e-8, -2.0122e-10};
constexpr double kA2[] = {-3.9064e-7, 9.1041e-9, -1.6002e-10, 7.988e-12};
constexpr double kA3[] = {1.100e-10, 6.649e-12, -3.389e-13};

// B(T, P), multiplied by S^(3/2).
constexpr double kB0[] = {-1.922e-2, -4.42e-5};
constexpr double kB1[] = {7.3637e-5, 1.7945e-7};

// D(P), multiplied by S^2.
constexpr double kD0 = 1.727e-3;
constexpr double kD1 = -7.9836e-6;

} // namespace

double SeawaterSoundSpeedMps(double salinityPpt, double temperatureC, double pressureBar) {
    const double s = salinityPpt;
    const double t = temperatureC;
    const double p = pressureBar;
    const double p2 = p * p;
    const double p3 = p2 * p;
    const double cw = Poly(kCw0, t) + Poly(kCw1, t) * p + Poly(kCw2, t) * p2 + Poly(kCw3, t) * p3;
    const double a = Poly(kA0, t) + Poly(kA1, t) * p + Poly(kA2, t) * p2 + Poly(kA3, t) * p3;
    const double b = Poly(kB0, t) + Poly(kB1, t) * p;
    const double d = kD0 + kD1 * p;
    // A non-positive salinity gives a zero root, so the S^(3/2) term never takes the root of a
    // negative number.
    const double sRoot = s > 0.0 ? std::sqrt(s) : 0.0;
    return cw + a * s + b * s * sRoot + d * s * s;
}

SoundSpeedTable BuildSoundSpeedTable(double salinityPpt) {
    SoundSpeedTable table{};
    double temperatureC = kSoundSpeedTableFirstTemperatureC;
    for (std::size_t i = 0; i < kSoundSpeedTableEntries; ++i) {
        const double c = SeawaterSoundSpeedMps(salinityPpt, temperatureC, 0.0);
        // Scales m/s by 16384/1500, so 1500 m/s becomes 16384; the branches below keep the word
        // within 0..65535.
        const double entry = std::round(c * 16384.0 / 1500.0);
        if (!(entry > 0.0))
            table[i] = 0; // also a NaN
        else if (entry >= 65535.0)
            table[i] = 65535;
        else
            table[i] = static_cast<std::uint16_t>(entry);
        // Adding 0.5 is exact in binary, so after 89 steps the last entry sits at exactly 40.5 deg
        // C.
        temperatureC += kSoundSpeedTableStepC;
    }
    return table;
}

} // namespace rd
