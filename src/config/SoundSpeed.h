#pragma once

// Speed of sound in sea water (UNESCO 1983, Chen and Millero) and the
// sound-speed adjustment table the instrument carries in its user
// configuration.

#include <array>
#include <cstddef>
#include <cstdint>

namespace rd {

// Salinity in ppt, temperature in deg C, pressure in bar (0 at the surface).
// Valid for S 0..40, T 0..40, P 0..1000; the table uses it down to -4 deg C.
double SeawaterSoundSpeedMps(double salinityPpt, double temperatureC, double pressureBar);

inline constexpr std::size_t kSoundSpeedTableEntries = 90;
inline constexpr double kSoundSpeedTableFirstTemperatureC = -4.0;
inline constexpr double kSoundSpeedTableStepC = 0.5;

// The instrument stores sound speed as m/s * 16384/1500.
inline constexpr double kSoundSpeedWordPerMps = 16384.0 / 1500.0;

using SoundSpeedTable = std::array<std::uint16_t, kSoundSpeedTableEntries>;

// Entry i is the speed at -4 + 0.5*i deg C and pressure 0 as a sound-speed
// word, rounded half away from zero and held to 0..65535.
SoundSpeedTable BuildSoundSpeedTable(double salinityPpt);

} // namespace rd
