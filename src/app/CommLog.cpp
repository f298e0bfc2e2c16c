/*
 * Appends link status texts to the communication log file and hands the composed line back for the
 * status pane. The file is opened on the first non-empty text and stays open until Close or
 * destruction. A mutex guards the descriptor and the write-failure flag, and OpenLocked relies on
 * LogText already holding it. The stamp text comes from the injected clock, or from the local date
 * and time when no clock is given.
 */
#include "app/CommLog.h"

#include "platform/CUiHost.h"
#include "platform/CalendarTime.h"
#include "platform/LocaleTime.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rd {
namespace {

// Keeps writing after short writes and retries on EINTR. Any other error returns false, leaving
// whatever part was already written in the file.
bool AppendAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string ComposeLogLine(const std::string& text, bool stamped, const std::string& dateTime) {
    if (!stamped)
        return text;
    std::string body = text;
    // A text beginning with "\r" keeps all its "\r" characters; otherwise "A\rB" becomes "A B", so
    // one status stays on one log line.
    if (body.empty() || body.front() != '\r')
        std::replace(body.begin(), body.end(), '\r', ' ');
    // Only stamped lines get "\r\n"; an unstamped text is written exactly as given.
    return dateTime + " - " + body + "\r\n";
}

CommLog::CommLog(CUiHost& host, std::filesystem::path folder, Clock clock)
    : m_host(host),
      m_path(folder.empty() ? std::filesystem::path(kCommLogName) : folder / kCommLogName),
      m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] { return FormatLocaleDateTime(LocalNow()); };
}

CommLog::~CommLog() {
    Close();
}

bool CommLog::OpenLocked() {
    if (m_fd >= 0)
        return true;
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat info {};
    // A file that already holds data gets a newline first, so this run's first line never joins
    // the last line of an earlier run; this write's result is ignored.
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        AppendAll(fd, "\n");
    m_fd = fd;
    return true;
}

std::optional<std::string> CommLog::LogText(const std::string& text, bool stamped) {
    if (text.empty())
        return std::nullopt;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!OpenLocked()) {
        // The lock is released before the message box, so other senders are not blocked while it
        // is shown.
        lock.unlock();
        m_host.Message(std::string(kCommLogName) + "\rUnable to open file.");
        return std::nullopt;
    }
    std::string line = ComposeLogLine(text, stamped, stamped ? m_clock() : std::string());
    // The composed line is still returned when the write fails; only the flag records the failure.
    m_lastWriteFailed = !AppendAll(m_fd, line);
    return line;
}

void CommLog::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CommLog::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0;
}

bool CommLog::LastWriteFailed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastWriteFailed;
}

} // namespace rd
