#pragma once

// The instrument's end of a pseudo-terminal. The instrument owns the master
// side; the PC opens the device named by DevicePath(). Both ends share one set
// of line settings, so the rate the PC side configured is readable here.
//
// The instrument also keeps the device side open itself: without a listener
// the master would report a hang-up whenever the PC has the port closed, and
// the line settings would fall back to their defaults between two sessions.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class CSimPty {
public:
    CSimPty() = default;
    ~CSimPty();
    CSimPty(const CSimPty&) = delete;
    CSimPty& operator=(const CSimPty&) = delete;

    // Creates the pair in raw mode at the given rate. False with a reason.
    bool Open(std::uint32_t baudRate, std::string& error);
    void Close();
    bool IsOpen() const { return m_master >= 0; }

    const std::string& DevicePath() const { return m_devicePath; }
    int MasterFd() const { return m_master; }

    // The rate the line is configured for now (0 when unknown or nonstandard).
    std::uint32_t LineBaudRate() const;
    // Sets the line's rate as the instrument would after power-up.
    bool SetLineBaudRate(std::uint32_t baudRate);

    // Non-blocking: bytes read (0 when none), or -1 on a failure.
    long Read(std::span<std::uint8_t> buffer);
    // Non-blocking: bytes written (0 when the queue is full), or -1 on a failure.
    long Write(std::span<const std::uint8_t> bytes);

    // Makes (replacing) a symbolic link to the device; removed by Close().
    bool MakeLink(const std::string& linkPath, std::string& error);

private:
    int m_master = -1;
    int m_deviceHold = -1;
    std::string m_devicePath;
    std::string m_linkPath;
};

namespace rd::sim {
// termios speed constant of a rate, or 0 when the rate has none.
unsigned SpeedConstant(std::uint32_t baudRate);
// The rate of a termios speed constant, or 0.
std::uint32_t BaudOfSpeedConstant(unsigned speed);
} // namespace rd::sim
