/*
 * Computes the offset words that the pressure, temperature and tilt calibrations write into the
 * head record, each from the present word and one reading. Pressure takes the gain, then the
 * offset, then the report text. Temperature yields one rounded word or nothing. Tilt first picks
 * the two words and angles, then one word per angle.
 */
#include "calibration/SensorCalibration.h"

#include "calibration/CCompassCalib.h"

#include <cmath>
#include <cstdio>

namespace rd::calib {

namespace {
constexpr double kPressureCountsPerUnit = 1000.0 * 4096.0;
constexpr double kTemperatureCountsPerDegree = 100.0 * 65536.0;
constexpr double kTiltCountsPerDegree = 180.0;
constexpr double kTiltRulesFromFirmware = 3.4;
} // namespace

double PressureGain(std::uint16_t gainMultiplierWord, std::uint16_t gainWord) {
    if (gainMultiplierWord != 0)
        return double(gainWord) * double(gainMultiplierWord);
    return double(gainWord);
}

PressureOffset ComputePressureOffset(double offsetWord, double gain, double depthM,
                                     double pressure) {
    PressureOffset result;
    // Example: V = 100, W = 4096, depth 10 m, reading 9.5 gives B = 100 - 0.5 x 4096000 / 4096 =
    // -400.
    const double b = offsetWord - (depthM - pressure) * kPressureCountsPerUnit / gain;
    result.offset = b;
    // The negated test also rejects a NaN B.
    if (!(std::abs(b) <= kPressureOffsetLimit))
        return result;
    result.accepted = true;
    // The word holds the 16 bits of round(B) whatever their sign.
    const auto rounded = static_cast<std::int32_t>(std::round(b));
    // Only the low 16 bits are kept: B = 40000 is stored as -25536.
    result.word = static_cast<std::int16_t>(static_cast<std::uint16_t>(rounded & 0xFFFF));
    // Algebraically this is depth - (P + (V - B) x W / 4096000) = depth - depth, so only
    // floating-point remainder is left. With the numbers above, (V - B) = 500 adds 0.5 m to 9.5.
    result.reportedM = depthM - gain * (pressure * kPressureCountsPerUnit / gain + offsetWord - b) *
                                    0.001 / 4096.0;
    return result;
}

std::string PressureOffsetText(double reportedM) {
    // A remainder that rounds to nothing reads "0.00", never "-0.00".
    const double shown = std::abs(reportedM) < 0.005 ? 0.0 : reportedM;
    char text[64];
    std::snprintf(text, sizeof text, "Offset: %.2f m.", shown);
    return text;
}

std::optional<std::int16_t> TemperatureOffsetWord(std::int16_t offsetWord, std::uint16_t scaleWord,
                                                  double readingC, double knownC) {
    // A zero scale word would divide by zero and write garbage into the head.
    if (scaleWord == 0)
        return std::nullopt;
    // Example: word 1000, scale 65536, reading 20.5, known 20 gives 1000 - 0.5 x 6553600 / 65536 =
    // 950.
    const double value = std::round(
        double(offsetWord) - (readingC - knownC) * kTemperatureCountsPerDegree / double(scaleWord));
    // The negated test also rejects NaN.
    if (!(value >= -32768.0 && value <= 32767.0))
        return std::nullopt;
    return static_cast<std::int16_t>(value);
}

TiltOffsets SelectTiltOffsets(const std::string& headType, double firmwareVersion, bool zAxisDown,
                              double pitchDeg, double rollDeg) {
    TiltOffsets offsets;
    if (zAxisDown) {
        offsets.firstOffset = head_word::kTiltDownFirst;
        offsets.secondOffset = head_word::kTiltDownSecond;
    }
    const bool sHead = !headType.empty() && headType[0] == 'S';
    // Example: head "SV", firmware 3.5, Z down, pitch 2, roll 5 gives first -5 and second -2.
    // Other heads and older firmware keep pitch, then roll, unsigned in either orientation.
    if (sHead && firmwareVersion > kTiltRulesFromFirmware) {
        const bool vHead = headType.size() > 1 && headType[1] == 'V';
        const double sign = zAxisDown ? -1.0 : 1.0;
        offsets.firstAngleDeg = sign * (vHead ? rollDeg : pitchDeg);
        offsets.secondAngleDeg = sign * (vHead ? pitchDeg : rollDeg);
    } else {
        offsets.firstAngleDeg = pitchDeg;
        offsets.secondAngleDeg = rollDeg;
    }
    return offsets;
}

std::int16_t TiltOffsetWord(std::int16_t word, double angleDeg) {
    // 180 counts per degree: word 100 at 0.5 degrees gives 10.
    return RoundToWord(double(word) - angleDeg * kTiltCountsPerDegree);
}

} // namespace rd::calib
