#pragma once

// The magnetometer calibration computed on the PC: raw samples collected while
// the instrument is turned become a 3x3 correction matrix K, three offsets O
// and, for the two-dimensional calibration, an error estimate in degrees.
//
// The instrument corrects a raw vector m as K * (m - O * 100) (counts; O is
// kept in hundreds of counts like the block averages). Its form of the
// calibration is sixteen signed words at head offset 150: K * 32767 in
// words 0..8, -O * 100 in words 9..11, words 12..15 cleared on a reset.
//
// Not thread-safe: the link feeds it under its data lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CCompassCalib {
public:
    // Steps of the three-dimensional calibration and the two-dimensional one.
    static constexpr unsigned kModeStepZDown = 0;
    static constexpr unsigned kModeStepZUp = 1;
    static constexpr unsigned kModeStepY = 2;
    static constexpr unsigned kModeStepX = 3;
    static constexpr unsigned kMode2D = 10;

    static constexpr std::size_t kHeadOffset = 150;
    static constexpr std::size_t kHeadWords = 16;
    static constexpr std::size_t kCalibrationWords = 12;
    static constexpr int kMinimumSamples = 40;
    static constexpr int kSamplesPerBlock = 8;
    static constexpr double kMatrixWordScale = 32767.0;
    static constexpr double kOffsetWordScale = -100.0;

    using HeadWords = std::array<std::int16_t, kHeadWords>;

    struct Result {
        std::array<double, 9> matrix{}; // row-major
        std::array<double, 3> offsets{};
        int samples = 0;
        int badSamples = 0;
    };

    CCompassCalib();

    void Start(unsigned mode, bool rescaleAxes);
    void AddSample(std::int16_t x, std::int16_t y, std::int16_t z);
    // The orientation bit of the latest sample (1: Z axis points down).
    void SetZAxisDown(bool down) { m_zAxisDown = down; }
    bool ZAxisDown() const { return m_zAxisDown; }

    // 1 on success; 0 with fewer than 40 samples, a singular matrix, or a
    // result that is not a finite number (K and O then keep their values).
    int Calculate();

    Result GetResult() const;
    double GetErrorEstimate() const { return m_errorEstimateDeg; }
    unsigned Mode() const { return m_mode; }
    bool RescaleAxes() const { return m_rescaleAxes; }
    int SampleCount() const { return static_cast<int>(m_x.size()); }
    // The most recent sample (zeros before the first).
    std::array<std::int16_t, 3> LastSample() const;

    // K and O from instrument words 0..11.
    void LoadFromHead(std::span<const std::int16_t> words);
    // K and O into instrument words 0..11 (two-dimensional mode: an increment).
    void StoreToHead(std::span<std::int16_t> words) const;
    // The identity calibration: words 0, 4 and 8 = 32767, the other 13 zero.
    static HeadWords IdentityHeadWords();

    // What step 0 (Z axis down) leaves for step 1: centre, minima, maxima and
    // block averages of its turn.
    struct StepData {
        std::array<double, 3> centre{};
        std::array<double, 3> minimum{};
        std::array<double, 3> maximum{};
        std::array<std::vector<double>, 3> averages; // X, Y, Z block averages
        bool present = false;
    };
    const StepData& FirstTurn() const { return m_step0; }
    void SetFirstTurn(const StepData& turn) { m_step0 = turn; }

private:
    bool RescaleCentre(std::array<double, 9>& k, const std::array<std::vector<double>, 3>& blocks,
                       std::array<double, 3>& centre) const;
    bool CombineTurns(const StepData& s1, std::array<double, 9>& k, std::array<double, 3>& o) const;
    double TwoDimensionalErrorEstimate(const std::array<std::vector<double>, 3>& blocks) const;

    unsigned m_mode = 0;
    bool m_rescaleAxes = false;
    bool m_zAxisDown = false;
    std::vector<std::int16_t> m_x, m_y, m_z;
    int m_badSamples = 0;
    double m_zScale = 1.0;
    StepData m_step0, m_step1;
    std::array<double, 9> m_k{};
    std::array<double, 3> m_o{};
    double m_errorEstimateDeg = 0.0;
};

namespace rd::calib {
// Rounding of the calibration words: nearest, halves away from zero, held
// to the signed 16-bit range.
std::int16_t RoundToWord(double value);
// Ellipticity of the point set (P, Q) and the cross-axis coefficient between
// two block-average arrays, as the three-dimensional steps 3 and 4 use them.
double Ellipticity(std::span<const double> p, std::span<const double> q);
double Coupling(std::span<const double> a, std::span<const double> b);
} // namespace rd::calib
