/*
 * Runs a serial terminal over a CPdComm link: Start begins the link's character wait and a reader
 * thread that formats each received chunk under the display lock, then logs it under the log lock.
 * Sent bytes go to the link and then through the same formatter, so both directions share its
 * state. The two locks are never held together, and m_endLock with m_ended lets Stop wait, with a
 * time-out, for the reader to end before joining it.
 */
#include "terminal/TerminalSession.h"

#include "link/CPdComm.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <iterator>

namespace rd::terminal {

namespace {
constexpr std::uint32_t kReadChunkBytes = 1024;
// Time-out of each WaitForData call; between calls the loop rechecks m_run and the log state.
constexpr std::uint32_t kReadWaitMs = 1000;
} // namespace

TerminalSession::TerminalSession(CPdComm& link, ITerminalDisplay& display)
    : m_link(link), m_display(display) {}

TerminalSession::~TerminalSession() {
    // Waits without limit, so the reader thread never outlives the members it uses.
    Stop(UINT32_MAX);
}

bool TerminalSession::Start() {
    if (m_running.load())
        return true;
    if (!m_link.IsOpen())
        return false;
    if (!m_link.StartEventWait(CSerialPort::kWaitAnyChar, CSerialPort::kStampNone, {}))
        return false;
    m_portLost = false;
    m_run = true;
    m_running = true;
    m_reader = std::thread([this] { ReaderMain(); });
    return true;
}

bool TerminalSession::Stop(std::uint32_t timeoutMs) {
    if (!m_reader.joinable())
        return true;
    m_run = false;
    // Interrupts a pending WaitForData so the reader need not wait out its time-out before seeing
    // m_run false.
    m_link.InterruptWaitForData();
    {
        std::unique_lock<std::mutex> guard(m_endLock);
        // UINT32_MAX waits without limit; any other value waits at most that many milliseconds.
        const bool ended = timeoutMs == UINT32_MAX
                               ? (m_ended.wait(guard, [&] { return !m_running.load(); }), true)
                               : m_ended.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                                  [&] { return !m_running.load(); });
        // The thread stays joinable, so a later Stop or the destructor can wait for it again.
        if (!ended)
            return false;
    }
    m_reader.join();
    return true;
}

void TerminalSession::ReaderMain() {
    m_link.PurgeInput();
    std::array<std::uint8_t, kReadChunkBytes> buffer{};
    while (m_run.load()) {
        {
            std::lock_guard<std::mutex> guard(m_logLock);
            // Closes a log that StopLog turned off while this reader was running.
            if (!m_logging && m_log.is_open())
                m_log.close();
        }
        std::uint32_t got = 0;
        // A failure counts as a lost port only while the session is still meant to run, the event
        // wait has ended and the link reports an error; otherwise errors are cleared and any bytes
        // read are still shown.
        if (!m_link.WaitForData(buffer.data(), kReadChunkBytes, kReadWaitMs, got)) {
            // A device failure ends the character wait: the port is gone.
            if (m_run.load() && !m_link.EventWaitRunning() && m_link.LastError() != 0) {
                m_portLost = true;
                m_display.PortLost();
                break;
            }
            m_link.ClearErrors();
            if (got == 0)
                continue;
        }
        if (got == 0)
            continue;
        const auto bytes = std::span<const std::uint8_t>(buffer.data(), got);
        {
            // The display lock is released before the log lock is taken.
            std::lock_guard<std::mutex> guard(m_displayLock);
            ShowLocked(bytes, Direction::Incoming);
        }
        std::lock_guard<std::mutex> guard(m_logLock);
        if (m_logging && m_log.is_open()) {
            m_log.write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()));
            m_log.flush();
        }
    }
    // However the loop ended, the character wait is stopped and logging is off, so Logging reports
    // false after a port loss.
    m_link.StopEventWait();
    {
        std::lock_guard<std::mutex> guard(m_logLock);
        if (m_log.is_open())
            m_log.close();
        m_logging = false;
    }
    // Cleared under m_endLock so the predicate Stop checks under that lock cannot miss this
    // notify.
    std::lock_guard<std::mutex> guard(m_endLock);
    m_running = false;
    m_ended.notify_all();
}

void TerminalSession::ShowLocked(std::span<const std::uint8_t> bytes, Direction direction) {
    const DisplayUpdate update = m_formatter.Append(bytes, m_options.binary);
    // The formatter advances regardless; the display is called only for a removal or new text.
    if (update.removeChars != 0 || !update.text.empty())
        m_display.Show(update, direction);
}

void TerminalSession::SetOptions(const TerminalOptions& options) {
    std::lock_guard<std::mutex> guard(m_displayLock);
    m_options = options;
}

TerminalOptions TerminalSession::Options() const {
    std::lock_guard<std::mutex> guard(m_displayLock);
    return m_options;
}

bool TerminalSession::SendBytes(std::span<const std::uint8_t> bytes) {
    bool written = true;
    // With the port closed nothing is written, the bytes are still shown as outgoing whatever echo
    // says, and the result is false.
    const bool open = m_link.IsOpen() != 0;
    if (open && !bytes.empty()) {
        std::uint32_t count = 0;
        written = m_link.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), count) &&
                  count == bytes.size();
    }
    std::lock_guard<std::mutex> guard(m_displayLock);
    if (m_options.echo || !open)
        ShowLocked(bytes, Direction::Outgoing);
    return open && written;
}

bool TerminalSession::TypeKey(std::uint8_t key) {
    return SendBytes(std::span<const std::uint8_t>(&key, 1));
}

bool TerminalSession::SendCommandLine(const std::string& line) {
    const std::vector<std::uint8_t> bytes = CommandLineBytes(line, Options().hex);
    return SendBytes(bytes);
}

bool TerminalSession::SendCommandFile(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + "File not found.";
        return false;
    }
    if (Options().binary) {
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        return SendBytes(bytes);
    }
    std::string line;
    // Only the first line is sent, minus a trailing carriage return from CRLF files.
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return SendCommandLine(line);
}

bool TerminalSession::SendBreak() {
    // Soft-wake mode sends only the soft wake, hardware mode only a line break; any other mode
    // sends both, the break only if the wake succeeded.
    const int mode = m_link.BreakMode();
    if (mode == CPdComm::kBreakSoftWake)
        return m_link.SoftWake() != 0;
    if (mode == CPdComm::kBreakHardware)
        return m_link.CSerialPort::SendBreak(m_link.BreakDurationMs()) != 0;
    return m_link.SoftWake() != 0 && m_link.CSerialPort::SendBreak(m_link.BreakDurationMs()) != 0;
}

void TerminalSession::ClearDisplay() {
    std::lock_guard<std::mutex> guard(m_displayLock);
    m_formatter.Clear();
    m_display.Cleared();
}

bool TerminalSession::StartLog(const std::string& path, std::string& error) {
    std::lock_guard<std::mutex> guard(m_logLock);
    // The old log is closed first, so a failed open leaves no log at all and logging off.
    if (m_log.is_open())
        m_log.close();
    m_log.open(path, std::ios::binary | std::ios::trunc);
    if (!m_log) {
        m_logging = false;
        error = "Failed to open file!";
        return false;
    }
    m_logPath = path;
    m_logging = true;
    return true;
}

void TerminalSession::StopLog() {
    std::lock_guard<std::mutex> guard(m_logLock);
    m_logging = false;
    // The reader closes the file before its next wait; without a reader it
    // is closed here.
    if (!m_running.load() && m_log.is_open())
        m_log.close();
}

bool TerminalSession::Logging() const {
    std::lock_guard<std::mutex> guard(m_logLock);
    return m_logging;
}

std::string TerminalSession::LogPath() const {
    std::lock_guard<std::mutex> guard(m_logLock);
    return m_logPath;
}

std::string TerminalSession::Title() const {
    std::lock_guard<std::mutex> guard(m_logLock);
    if (!m_logging)
        return "Terminal";
    // Logging to /tmp/run.log gives "Terminal - run.log".
    return "Terminal - " + std::filesystem::path(m_logPath).filename().string();
}

} // namespace rd::terminal
