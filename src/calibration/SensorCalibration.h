#pragma once

// The offset words of the pressure, temperature and tilt sensors computed from
// one reading: what the pressure, temperature and tilt calibrations write into
// the head configuration record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace rd::calib {

// Head configuration byte offsets of the words used here.
namespace head_word {
inline constexpr std::size_t kTiltDownFirst = 54;
inline constexpr std::size_t kTiltDownSecond = 62;
inline constexpr std::size_t kPressureGainMultiplier = 120; // unsigned
inline constexpr std::size_t kPressureGain = 122;           // unsigned
inline constexpr std::size_t kPressureOffset = 124;
inline constexpr std::size_t kTemperatureOffset = 132;
inline constexpr std::size_t kTiltUpFirst = 140;
inline constexpr std::size_t kTiltUpSecond = 148;
inline constexpr std::size_t kTemperatureScale = 196; // unsigned
} // namespace head_word

// ---- Pressure ------------------------------------------------------------
// The pressure offset word the restart rule sets before its second round.
inline constexpr std::int16_t kPressureRestartOffsetWord = 13107;
inline constexpr double kPressureOffsetLimit = 65535.0;
inline constexpr const char* kNoPressureDataText = "No pressure sensor data.";
inline constexpr const char* kInvalidPressureOffsetText = "Invalid pressure offset.";

// Gain W: word122 x word120, or word122 alone when word120 is 0.
double PressureGain(std::uint16_t gainMultiplierWord, std::uint16_t gainWord);

struct PressureOffset {
    bool accepted = false;  // |B| <= 65535
    double offset = 0.0;    // B
    std::int16_t word = 0;  // round(B) as stored (two's complement of the 16 bits)
    double reportedM = 0.0; // the offset left after the change, metres
};
// B = V - (depth - P) x 1000 x 4096 / W with V the present offset word, P the
// reading (dbar, taken as metres of water) and W > 0 the gain.
PressureOffset ComputePressureOffset(double offsetWord, double gain, double depthM,
                                     double pressure);
// "Offset: %.2f m."
std::string PressureOffsetText(double reportedM);

// ---- Temperature ---------------------------------------------------------
// round(word132 - (T - K) x 100 x 65536 / word196); empty when the scale word
// is 0 or the result does not fit the word.
std::optional<std::int16_t> TemperatureOffsetWord(std::int16_t offsetWord, std::uint16_t scaleWord,
                                                  double readingC, double knownC);

// ---- Tilt ----------------------------------------------------------------
struct TiltOffsets {
    std::size_t firstOffset = head_word::kTiltUpFirst; // head byte offsets of the two words
    std::size_t secondOffset = head_word::kTiltUpSecond;
    double firstAngleDeg = 0.0; // a1, a2 as the rules chose them
    double secondAngleDeg = 0.0;
};
// Which words and which angles: by the orientation, the head type string's
// first two characters and the firmware version number.
TiltOffsets SelectTiltOffsets(const std::string& headType, double firmwareVersion, bool zAxisDown,
                              double pitchDeg, double rollDeg);
// round(word - angle x 180), held to the word.
std::int16_t TiltOffsetWord(std::int16_t word, double angleDeg);

} // namespace rd::calib
