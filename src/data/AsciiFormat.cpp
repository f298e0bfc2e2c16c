/*
 * Implements the hand-built number formats of AsciiLine. Each formatter writes digits backwards
 * into a local buffer from its end, then adds zeros, the point and the sign in front. It hands the
 * finished text to AppendPadded, which right-justifies it into the line buffer through Reserve.
 */
#include "data/AsciiFormat.h"

#include <algorithm>

namespace rd {
namespace {

// Decimal digits of magnitude, written backwards from end; returns the start.
char* WriteDigits(unsigned long long magnitude, char* end) {
    do {
        *--end = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    return end;
}

// Subtracting in unsigned arithmetic gives the magnitude of every value, including the most
// negative long long, whose signed negation would overflow.
unsigned long long Magnitude(long long value) {
    return value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                     : static_cast<unsigned long long>(value);
}

} // namespace

void AsciiLine::Grow(std::size_t count) {
    // The buffer at least doubles, so repeated appends cost amortised constant time; any pointer
    // returned by Reserve is stale after a growth.
    m_buffer.resize(std::max(m_buffer.size() * 2, m_size + count));
}

// Fields are a few characters long: plain loops beat library calls here.
void AsciiLine::AppendPadded(std::string_view body, int width) {
    // Text wider than width is not cut, matching printf, which only pads.
    const std::size_t padding =
        width > static_cast<int>(body.size()) ? static_cast<std::size_t>(width) - body.size() : 0;
    char* out = Reserve(padding + body.size());
    for (std::size_t i = 0; i < padding; ++i)
        *out++ = ' ';
    for (char c : body)
        *out++ = c;
    m_size += padding + body.size();
}

void AsciiLine::AppendInt(long long value, int width) {
    char buffer[32];
    char* end = buffer + sizeof buffer;
    char* start = WriteDigits(Magnitude(value), end);
    if (value < 0)
        *--start = '-';
    AppendPadded(std::string_view(start, static_cast<std::size_t>(end - start)), width);
}

void AsciiLine::AppendZeroPadded(long long value, int digits) {
    char buffer[48];
    char* end = buffer + sizeof buffer;
    char* start = WriteDigits(Magnitude(value), end);
    // Zeros go in front until digits is reached, keeping one byte free for the sign: -5 with 2
    // digits becomes "05", then "-05".
    while (end - start < digits && start > buffer + 1)
        *--start = '0';
    if (value < 0)
        *--start = '-';
    AppendPadded(std::string_view(start, static_cast<std::size_t>(end - start)), digits);
}

void AsciiLine::AppendFixed(long long scaled, int decimals, int width) {
    char buffer[48];
    char* end = buffer + sizeof buffer;
    char* start = WriteDigits(Magnitude(scaled), end);
    // At least one digit before the point: 5 thousandths is "0.005".
    while (end - start < decimals + 1)
        *--start = '0';
    if (decimals > 0) {
        // The digits before the point move one place left to open a slot for it: -12345 with 3
        // decimals becomes "12345", then "12.345", then "-12.345", and padded to width 8 "
        // -12.345".
        char* point = end - decimals;
        for (char* p = start; p < point; ++p)
            p[-1] = p[0];
        --start;
        point[-1] = '.';
    }
    if (scaled < 0)
        *--start = '-';
    AppendPadded(std::string_view(start, static_cast<std::size_t>(end - start)), width);
}

void AsciiLine::AppendBinary8(unsigned value) {
    char* out = Reserve(8);
    for (int bit = 7; bit >= 0; --bit)
        *out++ = (value >> bit) & 1U ? '1' : '0';
    m_size += 8;
}

void AsciiLine::AppendHex02(unsigned value) {
    static const char kHex[] = "0123456789abcdef";
    // Only the low 16 bits count, as with %hx: 0x1234A prints "234a" and 5 prints "05".
    value &= 0xFFFFU;
    char buffer[8];
    char* end = buffer + sizeof buffer;
    char* start = end;
    do {
        *--start = kHex[value & 0xFU];
        value >>= 4;
    } while (value != 0);
    if (end - start < 2)
        *--start = '0';
    Append(std::string_view(start, static_cast<std::size_t>(end - start)));
}

std::string Binary8(unsigned value) {
    AsciiLine line;
    line.AppendBinary8(value);
    return std::string(line.Text());
}

} // namespace rd
