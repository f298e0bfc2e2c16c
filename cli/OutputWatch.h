#pragma once

// Stream buffers around the command's stdout and stderr: they pass every
// byte on and remember whether stdout was written and the last lines of
// stderr, so that a command that failed without printing its JSON document
// still leaves one ({"ok": false, "error": ...}) for the script reading it.

#include <streambuf>
#include <string>

namespace cli {

class OutputWatch : public std::streambuf {
public:
    // keepBytes: how much of the tail is kept (0: none, only the count).
    OutputWatch(std::streambuf* target, std::size_t keepBytes);

    bool Written() const { return m_written; }
    const std::string& Tail() const { return m_tail; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void Keep(const char* text, std::size_t count);

    std::streambuf* m_target;
    std::size_t m_keepBytes;
    bool m_written = false;
    std::string m_tail;
};

// The failure text a JSON document carries: what the command wrote on stderr
// after its last progress redraw, without the usage hint and trailing line
// ends.
std::string FailureTextOf(const std::string& stderrTail);

} // namespace cli
