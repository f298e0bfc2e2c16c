#pragma once

// The communication log "Comm.Log": every status text of the link, appended
// to a file in the given folder (the current folder by default). The file is
// opened on the first line, a new run starts on a fresh line, and it stays
// open until Close(). Each line is written with one append as it comes, so a
// crash loses nothing that was logged.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class CUiHost;

namespace rd {

inline constexpr const char* kCommLogName = "Comm.Log";

// The line for a status text: stamped, it is the date and time, " - ", the
// text with every "\r" as a blank (unless the text begins with "\r") and
// "\r\n"; unstamped, the text alone.
std::string ComposeLogLine(const std::string& text, bool stamped, const std::string& dateTime);

class CommLog {
public:
    // The local date and time as the stamp shows it.
    using Clock = std::function<std::string()>;

    explicit CommLog(CUiHost& host, std::filesystem::path folder = {}, Clock clock = {});
    ~CommLog();
    CommLog(const CommLog&) = delete;
    CommLog& operator=(const CommLog&) = delete;

    // Logs a status text. Returns the line for the status pane, or nothing
    // when the text is empty or the log cannot be opened (then "Comm.Log" +
    // "\rUnable to open file." has been shown).
    std::optional<std::string> LogText(const std::string& text, bool stamped);

    void Close();
    bool IsOpen() const;
    // Whether the last line could not be written completely (disk full).
    bool LastWriteFailed() const;
    std::filesystem::path Path() const { return m_path; }

private:
    bool OpenLocked();

    CUiHost& m_host;
    std::filesystem::path m_path;
    Clock m_clock;
    mutable std::mutex m_mutex; // the status text may come from several senders
    int m_fd = -1;
    bool m_lastWriteFailed = false;
};

} // namespace rd
