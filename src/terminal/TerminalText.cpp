/*
 * Turns command lines into bytes to send (hexadecimal pairs, or upper-cased text) and turns line
 * bytes into UTF-8 display text. Bytes become text in one of two ways: control-character rules in
 * text mode, or a 16-byte-per-line hexadecimal dump. DisplayFormatter holds the state that links
 * one append to the next: the bytes of an unfinished dump line, how long that line is on screen,
 * and whether the last byte was a carriage return. Each DisplayUpdate tells the display how much
 * to remove from its end before it adds the new text.
 */
#include "terminal/TerminalText.h"

#include <algorithm>
#include <cstdio>

namespace rd::terminal {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsWhiteSpace(std::uint8_t byte) {
    // '\t' through '\r' covers 0x09 to 0x0D (tab, line feed, vertical tab, form feed and carriage
    // return).
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;

// Removes the last character (code point) of text; false when it is empty.
bool PopCharacter(std::string& text) {
    if (text.empty())
        return false;
    std::size_t at = text.size() - 1;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that a multi-byte glyph is removed
    // whole. For example, the ACK glyph C2 B6 loses both bytes, not only B6.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    text.erase(at);
    return true;
}

} // namespace

std::vector<std::uint8_t> ParseHexLine(std::string_view line) {
    std::vector<int> digits;
    for (char c : line)
        if (HexValue(c) >= 0)
            digits.push_back(HexValue(c));
    std::vector<std::uint8_t> bytes;
    // Digits are paired from the left, and an odd last digit stands alone. For example, "123"
    // gives 0x12, 0x03.
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (i + 1 < digits.size())
            bytes.push_back(static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]));
        else
            bytes.push_back(static_cast<std::uint8_t>(digits[i]));
    }
    return bytes;
}

std::vector<std::uint8_t> TextLineBytes(std::string_view line) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(line.size());
    for (char c : line) {
        auto byte = static_cast<std::uint8_t>(c);
        // Only ASCII a to z are raised; bytes of 0x80 and above pass unchanged.
        if (byte >= 'a' && byte <= 'z')
            byte = static_cast<std::uint8_t>(byte - 'a' + 'A');
        bytes.push_back(byte);
    }
    return bytes;
}

std::vector<std::uint8_t> CommandLineBytes(std::string_view line, bool hex) {
    return hex ? ParseHexLine(line) : TextLineBytes(line);
}

std::size_t DisplayChars(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Counts every byte that is not a UTF-8 continuation byte, so each code point counts once.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string DumpLine(std::span<const std::uint8_t> bytes) {
    std::string line;
    const std::size_t count = std::min(bytes.size(), kDumpBytesPerLine);
    for (std::size_t i = 0; i < count; ++i) {
        char hex[8];
        // Each byte takes three characters: a space and two lower-case digits with a leading zero.
        std::snprintf(hex, sizeof hex, " %2.2x", bytes[i]);
        line += hex;
        if (i == 7)
            line += ' ';
    }
    // Pads a short line out to column 51 so the character column lines up; it never cuts text. A
    // full line is 16 × 3 + 1 = 49 characters, and 3 bytes give 9 characters padded to 51.
    line.resize(std::max(line.size(), kDumpCharColumn), ' ');
    for (std::size_t i = 0; i < count; ++i)
        line += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    return line;
}

DisplayUpdate DisplayFormatter::Append(std::span<const std::uint8_t> bytes, bool binary) {
    if (binary)
        return AppendBinary(bytes);
    // Text output breaks any unfinished dump line, so a later binary append starts a fresh line
    // instead of rewriting the text. The carriage-return flag is kept.
    m_dumpLine.clear();
    m_dumpLineChars = 0;
    return AppendText(bytes);
}

void DisplayFormatter::Clear() {
    m_dumpLine.clear();
    m_dumpLineChars = 0;
    m_lastWasCarriageReturn = false;
}

DisplayUpdate DisplayFormatter::AppendText(std::span<const std::uint8_t> bytes) {
    DisplayUpdate update;
    std::string& out = update.text;
    for (const std::uint8_t byte : bytes) {
        // The flag is read and cleared for every byte, so only the byte right after a "\r" sees
        // it, even across appends. "\r\n" gives one line end, "\n\r" gives two.
        const bool afterCarriageReturn = m_lastWasCarriageReturn;
        m_lastWasCarriageReturn = false;
        if (byte == kBackspace) {
            // A backspace first removes from this update's own text. When that text is empty, it
            // asks the display to remove one more character instead, so "\b\b" alone gives
            // removeChars 2.
            if (!PopCharacter(out))
                ++update.removeChars;
            continue;
        }
        if (byte == '\n') {
            // The line feed of a "\r\n" pair was written with the "\r".
            if (!afterCarriageReturn)
                out += "\r\n";
            continue;
        }
        if (byte == '\r') {
            out += "\r\n";
            m_lastWasCarriageReturn = true;
            continue;
        }
        if (byte == kAck)
            out += kAckGlyph;
        else if (byte == kNak)
            out += kNakGlyph;
        else if (byte >= 0x80 || (byte < 0x20 && !IsWhiteSpace(byte)) || byte == 0x7F)
            out += '.';
        else
            out += static_cast<char>(byte);
    }
    return update;
}

DisplayUpdate DisplayFormatter::AppendBinary(std::span<const std::uint8_t> bytes) {
    DisplayUpdate update;
    if (bytes.empty())
        return update;
    // A partial line on the display is rewritten with the new bytes.
    update.removeChars = m_dumpLineChars;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Fills the current line up to 16 bytes. For example, with 10 bytes held and 20 new, the
        // first pass takes 6 and ends the line, and the second takes 14 and leaves a partial line.
        const std::size_t take = std::min(kDumpBytesPerLine - m_dumpLine.size(), bytes.size() - at);
        m_dumpLine.insert(m_dumpLine.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
        const std::string line = DumpLine(m_dumpLine);
        update.text += line;
        if (m_dumpLine.size() == kDumpBytesPerLine) {
            update.text += "\r\n";
            m_dumpLine.clear();
            m_dumpLineChars = 0;
        } else {
            // Only the final partial line is counted, because it is the only text the next append
            // will replace.
            m_dumpLineChars = DisplayChars(line);
        }
    }
    return update;
}

} // namespace rd::terminal
