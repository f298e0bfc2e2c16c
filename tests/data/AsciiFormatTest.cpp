/*
 * Checks rd::AsciiLine's hand-built number formatting against snprintf for every field layout the
 * data files use. Fixed-point fields take an integer count plus decimals and width, and must print
 * exactly what printf prints for the scaled double. Integer, zero-padded, 8-bit binary and hex
 * fields are compared the same way.
 */
#include "data/AsciiFormat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

std::string Printf(const char* format, double value) {
    char text[64];
    // The widest case here is 14 columns, well within the 64-byte buffer.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string PrintfInt(const char* format, long long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(AsciiFormat, FixedFormatsMatchPrintfOfTheScaledValue) {
    // The formats of the data files with the scale of the counts they print.
    struct Case {
        const char* format;
        int decimals;
        int width;
        double unit;
    };
    const Case cases[] = {
        {"%8.3f", 3, 8, 0.001},   {"%5.1f", 1, 5, 0.1},   {"%6.1f", 1, 6, 0.1},
        {"%6.2f", 2, 6, 0.01},    {"%7.3f", 3, 7, 0.001}, {"%10.3f", 3, 10, 0.001},
        {"%14.3f", 3, 14, 0.001},
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<long long> wide(-2147483648LL, 2147483647LL);
    // Fixed edge values around rounding, sign and type limits come first, then 2000 seeded random
    // ones. The first thousand are folded into ±70000 so that small magnitudes get dense coverage.
    std::vector<long long> values = {
        0,   1,    -1,   5,     -5,     45,    -45,      123,
        999, -999, 1000, 32767, -32768, 65535, 16777215, 281474976710655LL};
    for (int i = 0; i < 2000; ++i)
        values.push_back(i < 1000 ? wide(random) % 70000 : wide(random));
    for (const auto& c : cases) {
        for (long long v : values) {
            rd::AsciiLine line;
            line.AppendFixed(v, c.decimals, c.width);
            ASSERT_EQ(line.Text(), Printf(c.format, static_cast<double>(v) * c.unit))
                << c.format << " " << v;
        }
    }
}

TEST(AsciiFormat, IntegerFormatsMatchPrintf) {
    const long long values[] = {0, 7, -7, 12, 99, 100, 2026, -32768, 65535, 123456};
    for (long long v : values) {
        rd::AsciiLine line;
        line.AppendInt(v, 5);
        EXPECT_EQ(line.Text(), PrintfInt("%5lld", v)) << v;
        line.Clear();
        line.AppendZeroPadded(v, 2);
        // The %2.2lld precision zero-pads to two digits after any sign, so -7 must come out as
        // -07.
        EXPECT_EQ(line.Text(), PrintfInt("%2.2lld", v)) << v;
        line.Clear();
        line.AppendZeroPadded(v, 4);
        EXPECT_EQ(line.Text(), PrintfInt("%4.4lld", v)) << v;
    }
}

TEST(AsciiFormat, BinaryAndHexFields) {
    struct Case {
        unsigned value;
        const char* binary;
        const char* hex;
    };
    const Case cases[] = {
        {0x00, "00000000", "00"},   {0x30, "00110000", "30"},     {0xFF, "11111111", "ff"},
        {0x1A5, "10100101", "1a5"}, {0xBEEF, "11101111", "beef"}, {0x1FFFF, "11111111", "ffff"},
    };
    for (const auto& c : cases) {
        rd::AsciiLine line;
        line.AppendBinary8(c.value);
        EXPECT_EQ(line.Text(), c.binary);
        line.Clear();
        line.AppendHex02(c.value);
        EXPECT_EQ(line.Text(), c.hex);
    }
}

} // namespace
