/*
 * A pass-through streambuf that forwards every byte to the target buffer. While doing so it notes
 * that something was written and keeps the last keepBytes bytes. FailureTextOf turns such a stderr
 * tail into the failure reason.
 */
#include "OutputWatch.h"

namespace cli {

OutputWatch::OutputWatch(std::streambuf* target, std::size_t keepBytes)
    : m_target(target), m_keepBytes(keepBytes) {}

void OutputWatch::Keep(const char* text, std::size_t count) {
    if (count > 0)
        m_written = true;
    if (m_keepBytes == 0)
        return;
    m_tail.append(text, count);
    // Trims from the front, so only the newest keepBytes bytes remain; with keepBytes 4, "abcdef"
    // leaves "cdef".
    if (m_tail.size() > m_keepBytes)
        m_tail.erase(0, m_tail.size() - m_keepBytes);
}

OutputWatch::int_type OutputWatch::overflow(int_type ch) {
    // EOF is not a character to forward; not_eof reports success without writing anything.
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    Keep(&c, 1);
    return m_target->sputc(c);
}

std::streamsize OutputWatch::xsputn(const char* text, std::streamsize count) {
    Keep(text, static_cast<std::size_t>(count));
    return m_target->sputn(text, count);
}

int OutputWatch::sync() {
    return m_target->pubsync();
}

std::string FailureTextOf(const std::string& stderrTail) {
    std::string text = stderrTail;
    // Trailing line ends are stripped first, so the help hint still matches when the tail ends
    // with "\n".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // A usage error's pointer to the help is not part of the reason.
    const std::string helpHint = "\n(see riverdesk-cli --help)";
    if (text.size() >= helpHint.size() &&
        text.compare(text.size() - helpHint.size(), helpHint.size(), helpHint) == 0)
        text.resize(text.size() - helpHint.size());
    // Progress bars redraw with "\r": only what follows the last one counts.
    if (const auto cr = text.rfind('\r'); cr != std::string::npos)
        text.erase(0, cr + 1);
    return text;
}

} // namespace cli
