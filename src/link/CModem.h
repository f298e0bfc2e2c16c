#pragma once

// The modem layer between the serial port and the instrument protocol: a
// Hayes modem on the PC's port is initialised, dials, is recognised by its
// result words and hangs up. For a direct cable nothing here is used and
// everything passes through to CSerialPort.

#include "link/CSerialPort.h"

#include <atomic>
#include <cstdint>
#include <string>

class CModem : public CSerialPort {
public:
    static constexpr const char* kDefaultModemConfiguration = "M0&D2";
    // The last error of a dial or hang-up that ran out of time.
    static constexpr int kErrorTimeout = 1460;

    CModem() = default;
    ~CModem() override = default;

    // Extra Hayes settings for the initialisation command: stored in upper case
    // with every "AT" removed.
    void SetModemConfiguration(const std::string& settings);
    const std::string& ModemConfiguration() const { return m_modemConfiguration; }

    // Set by a successful dial, cleared by dial attempts and hang-up.
    int ModemConnected() const { return m_modemConnected.load(); }

    // The port the modem layer opens when it finds it closed.
    void SetModemPortName(const std::string& portName) { m_modemPortName = portName; }
    const std::string& ModemPortName() const { return m_modemPortName; }

    // "ATE1Q0V1" + configuration; nonzero when the modem answers "OK".
    int InitModem(std::string& reply);
    // "ATD" + number; nonzero when the modem reports "CONNECT". "BUSY" and
    // "ERROR" hang up before failing; time-out sets kErrorTimeout.
    int Dial(const std::string& number, std::string& reply, std::uint32_t timeoutSeconds);
    // "+++AT", then "ATH"; nonzero when the modem confirmed. The port is
    // closed afterwards either way (closing drops DTR).
    int HangUp(std::string& reply, std::uint32_t timeoutSeconds);

    // A modem reply with every 0x15 and 0xFF removed, as it is matched.
    static std::string CleanReply(const std::string& raw);

    // The guard pauses around the escape sequence, in milliseconds (tests
    // with a quick simulated modem shorten them).
    void SetModemGuardMs(std::uint32_t ms) { m_guardMs = ms; }

protected:
    void SetModemConnected(int connected) { m_modemConnected = connected; }

private:
    bool OpenModemPort();
    void SetModemReadTimeouts();
    // Reads into reply until one of the words (checked in order) appears,
    // deadlineMs passes, or a read fails. Returns the word found or nullptr;
    // readFailed tells a port failure from silence.
    const char* ReadUntil(std::string& reply, std::initializer_list<const char*> words,
                          std::uint32_t deadlineMs, bool& readFailed);

    std::string m_modemConfiguration = kDefaultModemConfiguration;
    std::string m_modemPortName;
    std::atomic<int> m_modemConnected{0}; // the session thread dials, the window reads
    std::uint32_t m_guardMs = 1000;
};
