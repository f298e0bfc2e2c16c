#pragma once

// Number formatting for the ASCII data files. A recorded file holds millions
// of lines, so the fixed formats the files use ("%5d", "%2.2d", "%8.3f" of a
// count in thousandths, eight binary digits, "%02hx") are built by hand here
// instead of through printf. Every value the files print as a real is an
// integer count times a power of ten, so formatting the count with the
// decimal point moved gives exactly the digits printf would.

#include <cstdint>
#include <string>
#include <string_view>

namespace rd {

class AsciiLine {
public:
    AsciiLine() { m_text.reserve(1024); }

    void Clear() { m_text.clear(); }
    bool Empty() const { return m_text.empty(); }
    const std::string& Text() const { return m_text; }

    void Append(std::string_view text) { m_text.append(text); }
    // printf "%<width>d".
    void AppendInt(long long value, int width);
    // printf "%<digits>.<digits>d" (zero-padded to at least `digits` digits).
    void AppendZeroPadded(long long value, int digits);
    // printf "%<width>.<decimals>f" of scaled · 10^-decimals.
    void AppendFixed(long long scaled, int decimals, int width);
    // The low 8 bits as "0"/"1", most significant bit first.
    void AppendBinary8(unsigned value);
    // printf "%02hx" (lower-case hex of the low 16 bits, at least two digits).
    void AppendHex02(unsigned value);

private:
    void AppendPadded(std::string_view body, int width);
    std::string m_text;
};

// The same eight binary digits as a string.
std::string Binary8(unsigned value);

} // namespace rd
