/*
 * Names the output files and writes them through AsciiOutputFile. That class collects text in a
 * fixed 64 KiB buffer and passes it to write() only when the buffer fills or on Close. A write
 * failure sticks: later output is dropped and Close reports the failure, so callers check once at
 * the end.
 */
#include "data/AsciiOutputs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rd {

const char* AsciiFileExtension(AsciiFileKind kind) {
    switch (kind) {
    case AsciiFileKind::Header:
        return ".hdr";
    case AsciiFileKind::Velocity:
        return ".dat";
    case AsciiFileKind::Sensor:
        return ".sen";
    case AsciiFileKind::Stage:
        return ".stg";
    case AsciiFileKind::Range1:
        return ".ra1";
    case AsciiFileKind::Range2:
        return ".ra2";
    case AsciiFileKind::Range3:
        return ".ra3";
    case AsciiFileKind::Range4:
        return ".ra4";
    }
    return "";
}

// Relies on Range1..Range4 being consecutive in the enum: beam 2 gives Range3.
AsciiFileKind RangeFileKind(int beamIndex) {
    return static_cast<AsciiFileKind>(static_cast<int>(AsciiFileKind::Range1) + beamIndex);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A dot before the last slash is not an extension: "a/b.c/run" stays whole, while "a/b.c/run.x.pd"
// becomes "a/b.c/run.x".
std::string StripExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

AsciiOutputFile::~AsciiOutputFile() {
    Close();
}

bool AsciiOutputFile::Create(const std::string& path) {
    // Any file still open is closed first, so one object can be reused. The buffer is allocated
    // only after the open succeeds.
    Close();
    m_path = path;
    m_writeFailed = false;
    m_used = 0;
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return false;
    m_buffer.resize(kBufferBytes);
    return true;
}

void AsciiOutputFile::Flush() {
    std::size_t done = 0;
    while (done < m_used && !m_writeFailed) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_used - done);
        // EINTR is retried. A zero-length or failed write marks the file failed and ends the loop,
        // and the rest of the buffer is discarded so memory stays bounded.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_writeFailed = true;
        else
            done += static_cast<std::size_t>(n);
    }
    m_used = 0;
}

void AsciiOutputFile::Write(std::string_view text) {
    if (m_fd < 0)
        return;
    while (!text.empty()) {
        if (m_used == m_buffer.size())
            Flush();
        const std::size_t room = m_buffer.size() - m_used;
        const std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(m_buffer.data() + m_used, text.data(), n);
        m_used += n;
        text.remove_prefix(n);
    }
}

// Text after the last newline is written without a line end, so "a\nb" becomes "a\r\nb".
void AsciiOutputFile::WriteText(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n')
            continue;
        Write(text.substr(start, i - start));
        WriteLineEnd();
        start = i + 1;
    }
    Write(text.substr(start));
}

bool AsciiOutputFile::Close() {
    // A second call finds the descriptor already closed and only returns the recorded result; the
    // buffer's memory is released on the first call.
    if (m_fd < 0)
        return !m_writeFailed;
    Flush();
    if (::close(m_fd) != 0)
        m_writeFailed = true;
    m_fd = -1;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    return !m_writeFailed;
}

} // namespace rd
