#pragma once

// The terminal's text rules, free of any window: how a command line becomes
// bytes (text or hexadecimal), and how bytes become display text (text mode
// with its control-character rules, or a hexadecimal dump of 16 bytes a
// line). Display text is UTF-8 with "\r\n" line ends.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rd::terminal {

// Hexadecimal command line: every hexadecimal digit is kept, everything else
// dropped, and the digits are read in pairs; a last single digit is a byte of
// its own ("a5 0g 11" gives A5 01 01).
std::vector<std::uint8_t> ParseHexLine(std::string_view line);
// Text command line: its characters in upper case, no terminator.
std::vector<std::uint8_t> TextLineBytes(std::string_view line);
std::vector<std::uint8_t> CommandLineBytes(std::string_view line, bool hex);

// The display text of ACK and NAK in text mode.
inline constexpr const char* kAckGlyph = "\u00B6";
inline constexpr const char* kNakGlyph = "\u00A7";

// Bytes per line of the binary dump and the column of its characters.
inline constexpr std::size_t kDumpBytesPerLine = 16;
inline constexpr std::size_t kDumpCharColumn = 51;

// What one append does to the display: first remove this many characters
// from its end (a backspace at the start of new text, or the partial dump
// line that is being continued), then add the text.
struct DisplayUpdate {
    std::size_t removeChars = 0;
    std::string text;
};

// The display's conversion state (a partial dump line, a carriage return
// that ended the last append). One per display; appends in both directions
// go through it in order.
class DisplayFormatter {
public:
    DisplayUpdate Append(std::span<const std::uint8_t> bytes, bool binary);
    void Clear();

private:
    DisplayUpdate AppendText(std::span<const std::uint8_t> bytes);
    DisplayUpdate AppendBinary(std::span<const std::uint8_t> bytes);

    std::vector<std::uint8_t> m_dumpLine; // bytes of the partial dump line shown
    std::size_t m_dumpLineChars = 0;      // its length on the display
    bool m_lastWasCarriageReturn = false;
};

// One dump line for up to 16 bytes: " %2.2x" per byte, one extra space after
// the eighth, the characters from column 51 (control and non-ASCII as ".").
std::string DumpLine(std::span<const std::uint8_t> bytes);

// Characters of a display text (UTF-8 code points), as the display counts them.
std::size_t DisplayChars(std::string_view text);

} // namespace rd::terminal
