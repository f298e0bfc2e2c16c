/*
 * Tests the terminal's text helpers. CommandLineBytes turns a typed command line into bytes, read
 * as hex or as upper-cased text. DisplayFormatter turns received bytes into display text plus a
 * count of characters already shown that must be removed first. Text mode marks ACK, NAK, control
 * and high bytes, evens out line breaks and applies backspaces. Binary mode writes hex dump lines
 * of 16 bytes and rewrites an unfinished last line when more bytes come.
 */
#include "terminal/TerminalText.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace rd::terminal;

TEST(TerminalCommandLine, HexAndTextLines) {
    // Hex tokens may be split by a dash, a one-digit token gives its value (e becomes 0x0E), and
    // "zz" gives no bytes at all; text mode upper-cases letters and keeps digits and spaces.
    EXPECT_EQ(CommandLineBytes("a5 0g 11", true), (Bytes{0xA5, 0x01, 0x01}));
    EXPECT_EQ(CommandLineBytes("FF-ee", true), (Bytes{0xFF, 0xEE}));
    EXPECT_EQ(CommandLineBytes("FF-e", true), (Bytes{0xFF, 0x0E}));
    EXPECT_EQ(CommandLineBytes("zz", true), Bytes{});
    EXPECT_EQ(CommandLineBytes("id", false), (Bytes{'I', 'D'}));
    EXPECT_EQ(CommandLineBytes("br99 x", false), (Bytes{'B', 'R', '9', '9', ' ', 'X'}));
}

TEST(TerminalDisplay, TextModeRules) {
    struct Case {
        const char* what;
        Bytes in;
        std::string text;
        std::size_t removed;
    };
    // ACK and NAK become visible signs; control bytes other than tab and bytes of 0x80 and up
    // become dots; a lone CR or LF becomes CRLF. A backspace takes from the new text first and
    // only reaches into the display through removeChars.
    const Case cases[] = {
        {"ACK ACK", {0x06, 0x06}, "\u00B6\u00B6", 0},
        {"NAK", {0x15}, "\u00A7", 0},
        {"control and high bytes", {'a', 0x01, 0x80, 0xFF, '\t', 'b'}, "a...\tb", 0},
        {"line feed alone", {'a', '\n', 'b'}, "a\r\nb", 0},
        {"carriage return alone", {'a', '\r', 'b'}, "a\r\nb", 0},
        {"pair stays one break", {'a', '\r', '\n', 'b'}, "a\r\nb", 0},
        {"backspace in the new text", {'a', 'b', 0x08, 'c'}, "ac", 0},
        {"backspace into the display", {0x08, 0x08, 'x'}, "x", 2},
    };
    for (const Case& c : cases) {
        // A fresh formatter for each case, so a pending CR or other state cannot carry into the
        // next case.
        DisplayFormatter formatter;
        const DisplayUpdate update = formatter.Append(c.in, false);
        EXPECT_EQ(update.text, c.text) << c.what;
        EXPECT_EQ(update.removeChars, c.removed) << c.what;
    }
    // A "\r\n" split over two appends is still one break.
    DisplayFormatter formatter;
    EXPECT_EQ(formatter.Append(Bytes{'a', '\r'}, false).text, "a\r\n");
    EXPECT_EQ(formatter.Append(Bytes{'\n', 'b'}, false).text, "b");
}

TEST(TerminalDisplay, BinaryDumpOf20BytesIsALineOf16AndOneOf4) {
    Bytes bytes;
    for (int i = 0; i < 20; ++i)
        bytes.push_back(static_cast<std::uint8_t>(0x41 + i));
    bytes[2] = 0x06;
    DisplayFormatter formatter;
    const DisplayUpdate update = formatter.Append(bytes, true);
    // Three columns per byte with one extra space after the eighth, then two spaces, so the ASCII
    // column starts at 51; 0x06 shows there as a dot.
    const std::string first = " 41 42 06 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50"
                              "  AB.DEFGHIJKLMNOP\r\n";
    // Four bytes fill 12 columns, so 39 spaces of padding keep the short line's ASCII at column 51
    // too.
    const std::string second = " 51 52 53 54" + std::string(51 - 12, ' ') + "QRST";
    EXPECT_EQ(update.text, first + second);
    EXPECT_EQ(update.removeChars, 0u);
    ASSERT_EQ(first.find('A'), 51u);

    // The next append continues the partial line: it is rewritten.
    const DisplayUpdate next = formatter.Append(Bytes{0x55}, true);
    // The whole unfinished line is removed and written again with five bytes: 15 columns plus 36
    // spaces.
    EXPECT_EQ(next.removeChars, second.size());
    EXPECT_EQ(next.text, " 51 52 53 54 55" + std::string(51 - 15, ' ') + "QRSTU");
}

} // namespace
