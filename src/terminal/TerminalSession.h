#pragma once

// The terminal on the instrument's line, without a window: a reader thread
// shows everything that arrives (and logs it), typed keys and command lines
// go out at once, command files are played, and a break wakes the
// instrument. The dialog (or the console) supplies the display.
//
// Threads: the reader thread appends incoming bytes; the owner's thread
// appends what it sends. Both convert and append under the display lock, in
// the order the bytes went over the line.

#include "terminal/TerminalText.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

class CPdComm;

namespace rd::terminal {

enum class Direction { Incoming, Outgoing };

// Where the terminal's text goes. Called with the display lock held, from
// the reader thread or the owner's thread: it must not wait for either.
class ITerminalDisplay {
public:
    virtual ~ITerminalDisplay() = default;
    virtual void Show(const DisplayUpdate& update, Direction direction) = 0;
    // The port went away (a USB adapter pulled out): the reader has ended.
    virtual void PortLost() {}
    // "Clear All": what was shown before is gone (called with the display
    // lock held).
    virtual void Cleared() {}
};

struct TerminalOptions {
    bool echo = false;   // "&Echo on"
    bool binary = false; // "B&inary mode"
    bool hex = false;    // "&Hex commands"
};

class TerminalSession {
public:
    TerminalSession(CPdComm& link, ITerminalDisplay& display);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Starts the port's character wait (any character) and the reader.
    bool Start();
    // Tells the reader to stop and waits up to timeoutMs; false when it has
    // not ended (the terminal then stays open).
    bool Stop(std::uint32_t timeoutMs = 2000);
    bool Running() const { return m_running.load(); }
    bool PortIsLost() const { return m_portLost.load(); }

    void SetOptions(const TerminalOptions& options);
    TerminalOptions Options() const;

    // A typed key: one byte to the port at once.
    bool TypeKey(std::uint8_t key);
    // The command line in text or hexadecimal form (Options().hex).
    bool SendCommandLine(const std::string& line);
    // Binary mode: the whole file unchanged; text mode: its first line as a
    // command line. False with "<path>File not found." when it cannot be read.
    bool SendCommandFile(const std::string& path, std::string& error);
    // The instrument's wake (soft wake or line break, as the link's break mode says).
    bool SendBreak();
    void ClearDisplay();
    // Runs work with the display lock held: a display that keeps what it was
    // shown for a window to pick up hands it over under this lock.
    template <class Work> void UnderDisplayLock(Work&& work) {
        std::lock_guard<std::mutex> guard(m_displayLock);
        work();
    }

    // Log file of the received bytes (created, an existing file truncated).
    // False with "Failed to open file!".
    bool StartLog(const std::string& path, std::string& error);
    void StopLog();
    bool Logging() const;
    std::string LogPath() const;
    // "Terminal", or "Terminal - <file>" while logging.
    std::string Title() const;

private:
    void ReaderMain();
    bool SendBytes(std::span<const std::uint8_t> bytes);
    void ShowLocked(std::span<const std::uint8_t> bytes, Direction direction);

    CPdComm& m_link;
    ITerminalDisplay& m_display;
    std::thread m_reader;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_portLost{false};
    std::mutex m_endLock;
    std::condition_variable m_ended;

    mutable std::mutex m_displayLock; // formatter and options
    DisplayFormatter m_formatter;
    TerminalOptions m_options;

    mutable std::mutex m_logLock;
    std::ofstream m_log;
    std::string m_logPath;
    bool m_logging = false;
};

} // namespace rd::terminal
