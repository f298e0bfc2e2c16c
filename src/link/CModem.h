#pragma once

// The modem layer between the serial port and the instrument protocol. For a
// direct cable it passes everything through to CSerialPort; the Hayes modem
// (initialise, dial, result words, hang up) is added here later.

#include "link/CSerialPort.h"

#include <string>

class CModem : public CSerialPort {
public:
    static constexpr const char* kDefaultModemConfiguration = "M0&D2";

    CModem() = default;
    ~CModem() override = default;

    // Extra Hayes settings for the initialisation command: stored in upper case
    // with every "AT" removed.
    void SetModemConfiguration(const std::string& settings);
    const std::string& ModemConfiguration() const { return m_modemConfiguration; }

    // Set by a successful dial, cleared by dial attempts and hang-up.
    int ModemConnected() const { return m_modemConnected; }

protected:
    void SetModemConnected(int connected) { m_modemConnected = connected; }

private:
    std::string m_modemConfiguration = kDefaultModemConfiguration;
    int m_modemConnected = 0;
};
