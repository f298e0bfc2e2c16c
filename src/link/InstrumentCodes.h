#pragma once

// The fixed byte codes the instrument's firmware expects after some commands:
// the confirmation after FO (recorder format), the unlock codes after BL
// (enter the boot loader) and BU (boot the new image), and the six bytes sent
// after a rate change to see the instrument answering at the new rate. A site
// whose instruments carry other codes sets them in the settings store as
// hexadecimal text; the values below are the defaults.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rd {

struct InstrumentCodes {
    using Code4 = std::array<std::uint8_t, 4>;
    using Code6 = std::array<std::uint8_t, 6>;

    static constexpr Code4 kDefaultFormat = {'E', 'R', 'A', 'Z'};
    static constexpr Code4 kDefaultBootLower = {'L', 'D', 'R', '!'};
    static constexpr Code4 kDefaultBootUpper = {'G', 'O', 'U', 'P'};
    static constexpr Code6 kDefaultRateProbe = {'R', 'A', 'T', 'E', 'O', 'K'};

    // Settings keys (section "Settings").
    static constexpr const char* kFormatKey = "FormatCode";
    static constexpr const char* kBootLowerKey = "BootLowerCode";
    static constexpr const char* kBootUpperKey = "BootUpperCode";
    static constexpr const char* kRateProbeKey = "RateProbeCode";

    // Empty: the setting was malformed, and the commands that need the code
    // are refused rather than sent with a code the site did not choose.
    std::optional<Code4> format = kDefaultFormat;
    std::optional<Code4> bootLower = kDefaultBootLower;
    std::optional<Code4> bootUpper = kDefaultBootUpper;
    std::optional<Code6> rateProbe = kDefaultRateProbe;
};

// Exactly 2 * N hexadecimal digits (either case, nothing else) into N bytes.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> ParseHexCode(std::string_view text);
extern template std::optional<std::array<std::uint8_t, 4>> ParseHexCode<4>(std::string_view);
extern template std::optional<std::array<std::uint8_t, 6>> ParseHexCode<6>(std::string_view);

// Upper-case hexadecimal digits of the bytes.
std::string FormatHexCode(const std::uint8_t* bytes, std::size_t count);
template <std::size_t N> std::string FormatHexCode(const std::array<std::uint8_t, N>& code) {
    return FormatHexCode(code.data(), N);
}

// The message for a malformed code setting.
std::string MalformedCodeMessage(std::string_view key, std::string_view value, std::size_t digits);
// The reason a command gives when its code setting is unusable.
std::string UnusableCodeReason(std::string_view key);

} // namespace rd
