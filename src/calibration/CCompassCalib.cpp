/*
 * Computes a 3×3 correction matrix and three offsets for a three-axis sensor from raw 16-bit
 * samples, and converts them to and from the instrument's calibration words. The expected order is
 * Start, then AddSample for each reading, then Calculate, then GetResult or StoreToHead. Calculate
 * averages the samples in blocks, applies the current mode's step to copies of the matrix and
 * offsets, normalises them, and commits them only if every value is finite. Start clears the
 * samples but not the matrix, offsets or stored turns, so later modes build on earlier results. In
 * particular, a Z-up calculation fails unless a Z-down calculation has succeeded before it.
 */
#include "calibration/CCompassCalib.h"

#include "math/Matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rd::calib {

// Rounds, then saturates: a value at or below -32768 gives the minimum, at or above 32767 the
// maximum. NaN fails the first test and also gives the minimum. For example, 40000.4 gives 32767
// and -2.5 gives -3.
std::int16_t RoundToWord(double value) {
    const double rounded = std::round(value); // halves away from zero
    if (!(rounded > -32768.0))
        return std::numeric_limits<std::int16_t>::min();
    if (!(rounded < 32767.0))
        return std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(rounded);
}

// Uses the squared radius of each of the first n pairs. The result is (high−low)/(2(high+low)),
// which lies in [0, 0.5]: squared radii of 1 and 4 give 3/10 = 0.3. Empty or all-zero input gives
// 0.
double Ellipticity(std::span<const double> p, std::span<const double> q) {
    const std::size_t n = std::min(p.size(), q.size());
    if (n == 0)
        return 0.0;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t i = 0; i < n; ++i) {
        const double m = p[i] * p[i] + q[i] * q[i];
        low = std::min(low, m);
        high = std::max(high, m);
    }
    const double sum = high + low;
    return sum > 0.0 ? (high - low) / (2.0 * sum) : 0.0;
}

// The magnitude comes from the ellipticity of a and b. The sign is chosen by trying both
// cross-mixes: the result is -k when mixing in +k makes the pairs more elliptic than mixing in -k,
// and k otherwise.
double Coupling(std::span<const double> a, std::span<const double> b) {
    const double k = Ellipticity(a, b);
    const std::size_t n = std::min(a.size(), b.size());
    std::vector<double> aMinus(n), bMinus(n), aPlus(n), bPlus(n);
    for (std::size_t i = 0; i < n; ++i) {
        aMinus[i] = a[i] - k * b[i];
        bMinus[i] = b[i] - k * a[i];
        aPlus[i] = a[i] + k * b[i];
        bPlus[i] = b[i] + k * a[i];
    }
    return Ellipticity(aPlus, bPlus) > Ellipticity(aMinus, bMinus) ? -k : k;
}

} // namespace rd::calib

namespace {

// Start reserves 2000 samples per axis, and Append then grows the capacity 1000 at a time.
constexpr std::size_t kReservedSamples = 2000;
constexpr std::size_t kGrowthSamples = 1000;
// Applied to every raw sample before block averaging.
constexpr double kBlockValueScale = 0.01;
// In the step modes, a sample is counted bad when its across-axis component exceeds a tenth of the
// field magnitude.
constexpr double kBadSampleFraction = 0.1;

// These helpers dereference the first element, so each needs a non-empty vector. Centre is the
// midpoint of the extremes, not the mean.
double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}
double Range(const std::vector<double>& v) {
    return Max(v) - Min(v);
}
double Centre(const std::vector<double>& v) {
    return (Max(v) + Min(v)) / 2.0;
}

void Append(std::vector<std::int16_t>& samples, std::int16_t value) {
    if (samples.size() == samples.capacity())
        samples.reserve(samples.capacity() + kGrowthSamples);
    samples.push_back(value);
}

// Averages runs of kSamplesPerBlock consecutive scaled samples. Calculate passes size /
// kSamplesPerBlock blocks, so trailing samples that do not fill a block are dropped.
std::vector<double> BlockAverages(const std::vector<std::int16_t>& samples, std::size_t blocks) {
    std::vector<double> averages(blocks, 0.0);
    for (std::size_t b = 0; b < blocks; ++b) {
        double sum = 0.0;
        for (int i = 0; i < CCompassCalib::kSamplesPerBlock; ++i)
            sum += samples[b * CCompassCalib::kSamplesPerBlock + static_cast<std::size_t>(i)] *
                   kBlockValueScale;
        averages[b] = sum / CCompassCalib::kSamplesPerBlock;
    }
    return averages;
}

bool AllFinite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// X' or Y' of one turn: the first two rows of K applied to the block averages.
std::vector<double> MatrixRow(const std::array<double, 9>& k, std::size_t row,
                              const std::array<std::vector<double>, 3>& xyz) {
    std::vector<double> out(xyz[0].size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = k[row * 3] * xyz[0][i] + k[row * 3 + 1] * xyz[1][i] + k[row * 3 + 2] * xyz[2][i];
    return out;
}

} // namespace

// Starts from the identity matrix, so a fresh object stores an unchanged rotation.
CCompassCalib::CCompassCalib() {
    m_k = {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

// Resets the samples and counters only. m_k, m_o and the stored turns carry over to the next
// calculation.
void CCompassCalib::Start(unsigned mode, bool rescaleAxes) {
    m_mode = mode;
    m_rescaleAxes = rescaleAxes;
    for (auto* samples : {&m_x, &m_y, &m_z}) {
        samples->clear();
        samples->reserve(kReservedSamples);
    }
    m_zScale = 1.0;
    m_errorEstimateDeg = 0.0;
    m_badSamples = 0;
}

// Every sample is stored; the across-axis test only counts. For example, in Y step mode, x=100,
// y=20, z=0 gives a field of about 101.98, and 20 > 10.2 counts as bad.
void CCompassCalib::AddSample(std::int16_t x, std::int16_t y, std::int16_t z) {
    if (m_mode == kModeStepY || m_mode == kModeStepX) {
        const double field = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        const double across = m_mode == kModeStepY ? std::abs(double(y)) : std::abs(double(x));
        if (across > kBadSampleFraction * field)
            ++m_badSamples;
    }
    Append(m_x, x);
    Append(m_y, y);
    Append(m_z, z);
}

std::array<std::int16_t, 3> CCompassCalib::LastSample() const {
    if (m_x.empty())
        return {0, 0, 0};
    return {m_x.back(), m_y.back(), m_z.back()};
}

// The larger of the X and Y ranges is scaled down to match the smaller: range X 4 and range Y 2
// set k[0] = 0.5. The XY midpoints, with a Z centre of 0, are then mapped back through k's
// inverse. A singular k returns false, and Calculate then fails with 0.
bool CCompassCalib::RescaleCentre(std::array<double, 9>& k,
                                  const std::array<std::vector<double>, 3>& blocks,
                                  std::array<double, 3>& centre) const {
    const double rangeX = Range(blocks[0]);
    const double rangeY = Range(blocks[1]);
    if (rangeX > rangeY)
        k[0] = rangeY / rangeX;
    else
        k[4] = rangeX / rangeY;
    math::Matrix kInverse;
    try {
        math::Matrix km(3, 3);
        for (std::size_t i = 0; i < 9; ++i)
            km(i / 3, i % 3) = k[i];
        kInverse = km.Inverse();
    } catch (const math::matrix_error&) {
        return false;
    }
    const std::array<double, 3> c = {Centre(blocks[0]), Centre(blocks[1]), 0.0};
    std::array<double, 3> raw{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t col = 0; col < 3; ++col)
            raw[r] += kInverse(r, col) * c[col];
    centre = {raw[0], m_zAxisDown ? -raw[1] : raw[1], raw[2]};
    return true;
}

// Needs the Z-down turn saved in m_step0. k[2] and k[5] come from the shift of the X and Y centres
// between the turns, divided by the Z separation d. A zero d yields non-finite terms, which the
// check in Calculate rejects.
bool CCompassCalib::CombineTurns(const StepData& s1, std::array<double, 9>& k,
                                 std::array<double, 3>& o) const {
    if (!m_step0.present)
        return false;
    const auto& s0 = m_step0;
    const double d = s0.maximum[2] - s1.minimum[2];
    k[2] = -0.5 * ((s0.maximum[0] + s0.minimum[0]) - (s1.maximum[0] + s1.minimum[0])) / d;
    k[5] = -0.5 * ((s0.maximum[1] + s0.minimum[1]) - (s1.maximum[1] + s1.minimum[1])) / d;
    const double r = ((s0.maximum[0] - s0.minimum[0]) / (s0.maximum[1] - s0.minimum[1]) +
                      (s1.maximum[0] - s1.minimum[0]) / (s1.maximum[1] - s1.minimum[1])) /
                     2.0;
    k[4] = r;
    // r is the mean X/Y range ratio. When it exceeds 1, X is scaled down instead of Y up: r = 1.25
    // gives k[0] = 0.8 and k[4] = 1.
    if (r > 1.0) {
        k[0] = 1.0 / r;
        k[4] = 1.0;
    }
    const auto x0 = MatrixRow(k, 0, s0.averages), y0 = MatrixRow(k, 1, s0.averages);
    const auto x1 = MatrixRow(k, 0, s1.averages), y1 = MatrixRow(k, 1, s1.averages);
    // The offsets are the mean of the corrected X and Y extremes over both turns. The Z offset
    // stays 0.
    o[0] = (Max(x0) + Min(x0) + Max(x1) + Min(x1)) / 4.0;
    o[1] = (Max(y0) + Min(y0) + Max(y1) + Min(y1)) / 4.0;
    o[2] = 0.0;
    return true;
}

// The X/Y range ratio is folded to be at least 1, and e is its excess over 1. A ratio of 1.1 gives
// e = 0.1 and 26(0.1) − 6(0.01) = 2.54. A non-positive or NaN ratio gives 0.
double
CCompassCalib::TwoDimensionalErrorEstimate(const std::array<std::vector<double>, 3>& blocks) const {
    const double a = Range(blocks[0]) / Range(blocks[1]);
    if (!(a > 0.0))
        return 0.0;
    const double e = (a < 1.0 ? 1.0 / a : a) - 1.0;
    return 26.0 * e - 6.0 * e * e;
}

// Returns 1 on success and 0 on failure. It works on copies, so any failure leaves the stored
// matrix, offsets and turns unchanged.
int CCompassCalib::Calculate() {
    const std::size_t blocks = m_x.size() / kSamplesPerBlock;
    if (m_x.size() < static_cast<std::size_t>(kMinimumSamples))
        return 0;
    std::array<std::vector<double>, 3> xyz = {
        BlockAverages(m_x, blocks), BlockAverages(m_y, blocks), BlockAverages(m_z, blocks)};
    std::array<double, 9> k = m_k;
    std::array<double, 3> o = m_o;
    double errorEstimate = m_errorEstimateDeg;
    double zScale = m_zScale;

    std::array<double, 3> centre = {Centre(xyz[0]), Centre(xyz[1]), Centre(xyz[2])};
    if (m_rescaleAxes && !RescaleCentre(k, xyz, centre))
        return 0;

    StepData step;
    step.centre = centre;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        step.minimum[axis] = Min(xyz[axis]);
        step.maximum[axis] = Max(xyz[axis]);
    }
    step.averages = xyz;
    step.present = true;

    switch (m_mode) {
    case kModeStepZDown:
        break;
    case kModeStepZUp:
        if (!CombineTurns(step, k, o))
            return 0;
        break;
    case kModeStepY:
        // Z is scaled so its range matches X's: X range 2 and Z range 4 give zScale 0.5. The block
        // averages, k[8] and o[2] are scaled by it before the coupling term is found.
        zScale = Range(xyz[0]) / Range(xyz[2]);
        for (double& z : xyz[2])
            z *= zScale;
        k[8] *= zScale;
        o[2] *= zScale;
        k[6] = rd::calib::Coupling(xyz[0], xyz[2]);
        break;
    case kModeStepX:
        k[7] = rd::calib::Coupling(xyz[1], xyz[2]);
        break;
    case kMode2D:
        o = centre;
        errorEstimate = TwoDimensionalErrorEstimate(xyz);
        break;
    default:
        return 1; // collected only
    }

    if (m_mode != kMode2D) {
        // The matrix and offsets are divided by the largest element, so it becomes 1: a largest
        // element of 1.25 divides everything by 1.25. The 2D mode skips this step.
        const double g = std::max(0.0, *std::max_element(k.begin(), k.end()));
        // A matrix without a positive element cannot be normalised: dividing
        // by zero would send infinities to the instrument.
        if (!(g > 0.0))
            return 0;
        for (double& value : k)
            value /= g;
        for (double& value : o)
            value /= g;
    }
    if (!AllFinite(k) || !AllFinite(o) || !std::isfinite(errorEstimate))
        return 0;
    // Only the Z turns are kept. The Z-down step becomes m_step0, which a later Z-up calculation
    // combines with.
    if (m_mode == kModeStepZDown)
        m_step0 = step;
    if (m_mode == kModeStepZUp)
        m_step1 = step;
    m_k = k;
    m_o = o;
    m_errorEstimateDeg = errorEstimate;
    m_zScale = zScale;
    return 1;
}

CCompassCalib::Result CCompassCalib::GetResult() const {
    Result result;
    result.matrix = m_k;
    result.offsets = m_o;
    // The X count stands for all three axes, since AddSample appends to each axis together.
    result.samples = static_cast<int>(m_x.size());
    result.badSamples = m_badSamples;
    return result;
}

// Input shorter than kCalibrationWords is ignored. Otherwise there are nine matrix words, then
// three offset words.
void CCompassCalib::LoadFromHead(std::span<const std::int16_t> words) {
    if (words.size() < kCalibrationWords)
        return;
    for (std::size_t i = 0; i < 9; ++i)
        m_k[i] = words[i] / kMatrixWordScale;
    for (std::size_t i = 0; i < 3; ++i)
        m_o[i] = words[9 + i] / kOffsetWordScale;
}

// The 2D mode writes the matrix only when axes were rescaled, changes only the X and Y offset
// words, and leaves Z as it was. The other modes overwrite all twelve words.
void CCompassCalib::StoreToHead(std::span<std::int16_t> words) const {
    if (words.size() < kCalibrationWords)
        return;
    using rd::calib::RoundToWord;
    if (m_mode == kMode2D) {
        if (m_rescaleAxes)
            for (std::size_t i = 0; i < 9; ++i)
                words[i] = RoundToWord(m_k[i] * kMatrixWordScale);
        // The samples arrived corrected by the offsets already in the
        // instrument: the measured centre is what is left to take away.
        for (std::size_t i = 0; i < 2; ++i)
            words[9 + i] = RoundToWord(double(words[9 + i]) - std::round(m_o[i] * 100.0));
        return;
    }
    for (std::size_t i = 0; i < 9; ++i)
        words[i] = RoundToWord(m_k[i] * kMatrixWordScale);
    for (std::size_t i = 0; i < 3; ++i)
        words[9 + i] = RoundToWord(-std::round(m_o[i] * 100.0));
}

CCompassCalib::HeadWords CCompassCalib::IdentityHeadWords() {
    HeadWords words{};
    // The diagonal takes the largest 16-bit value, and every other word stays zero.
    words[0] = words[4] = words[8] = 0x7FFF;
    return words;
}
