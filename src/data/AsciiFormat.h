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
#include <vector>

namespace rd {

class AsciiLine {
public:
    AsciiLine() : m_buffer(1024) {}

    void Clear() { m_size = 0; }
    bool Empty() const { return m_size == 0; }
    std::string_view Text() const { return {m_buffer.data(), m_size}; }

    void Append(std::string_view text) {
        char* out = Reserve(text.size());
        for (char c : text)
            *out++ = c;
        m_size += text.size();
    }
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
    // Room for `count` more characters; the caller fills them and counts them.
    char* Reserve(std::size_t count) {
        if (m_buffer.size() - m_size < count)
            Grow(count);
        return m_buffer.data() + m_size;
    }
    void Grow(std::size_t count);
    void AppendPadded(std::string_view body, int width);
    std::vector<char> m_buffer;
    std::size_t m_size = 0;
};

// The same eight binary digits as a string.
std::string Binary8(unsigned value);

} // namespace rd
