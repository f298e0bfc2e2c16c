/*
 * Turns hexadecimal code settings into fixed-size byte arrays and back, and builds the texts shown
 * when a setting does not parse. ParseHexCode rejects the whole text on a wrong length or any
 * non-hex character, so a caller gets every byte or nothing.
 */
#include "link/InstrumentCodes.h"

#include <cctype>

namespace rd {

namespace {

// Gives -1 for any character that is not a hexadecimal digit; both letter cases give 10 to 15.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> ParseHexCode(std::string_view text) {
    if (text.size() != 2 * N)
        return std::nullopt;
    std::array<std::uint8_t, N> code{};
    for (std::size_t i = 0; i < N; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit of each pair is the high nibble: "1F" gives 1 * 16 + 15 = 31.
        code[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return code;
}

// Defines the two widths the header declares extern, so other files link against these instead of
// instantiating the template.
template std::optional<std::array<std::uint8_t, 4>> ParseHexCode<4>(std::string_view);
template std::optional<std::array<std::uint8_t, 6>> ParseHexCode<6>(std::string_view);

std::string FormatHexCode(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string MalformedCodeMessage(std::string_view key, std::string_view value, std::size_t digits) {
    return "The setting \"" + std::string(key) + "\" is \"" + std::string(value) +
           "\", which is not " + std::to_string(digits) +
           " hexadecimal digits.\rCommands that need this code are refused until the setting "
           "is corrected.";
}

std::string UnusableCodeReason(std::string_view key) {
    return "\rThe setting \"" + std::string(key) + "\" is not a valid code.";
}

} // namespace rd
