#pragma once

// A Hayes modem in front of the simulated instrument. Offline it answers AT
// commands itself; "ATD" connects after a delay (or answers BUSY, NO
// CARRIER, NO DIAL TONE or nothing, as its faults say); while a call is up
// the PC's bytes go to the instrument and back, until "+++" after a guard
// silence returns the modem to its commands ("ATH" hangs up, "ATO" goes back
// on line) or the call drops.
//
// It holds no lock of its own: the instrument's thread drives it under the
// instrument's lock.

#include "SimOptions.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class CSimModem {
public:
    using Clock = std::chrono::steady_clock;

    struct Reply {
        std::string text;
        Clock::time_point notBefore{};
        bool connects = false; // the call is up once this has been sent
    };

    struct Stats {
        int dials = 0;
        int connects = 0;
        int hangUps = 0; // ATH commands
        int drops = 0;
        int escapes = 0;
    };

    CSimModem(rd::sim::ModemOptions options, double speedUp, std::uint32_t lineBaud);

    // A byte from the PC: true when the modem takes it (its commands, the
    // escape sequence, anything while no call is up), false when it goes on
    // to the instrument. Replies to send are appended.
    bool Input(std::uint8_t byte, Clock::time_point now, std::vector<Reply>& replies);
    // Whether the instrument's bytes reach the PC.
    bool Online() const { return m_online; }
    bool CallUp() const { return m_callUp; }
    // The CONNECT reply has gone out.
    void Connected();
    // The instrument sent count bytes across the call: true when the call
    // drops now (the caller sends NO CARRIER and clears the line).
    bool Forwarded(std::size_t count);
    void Dropped();
    Stats GetStats() const { return m_stats; }

private:
    void Command(const std::string& line, Clock::time_point now, std::vector<Reply>& replies);
    void Dial(Clock::time_point now, std::vector<Reply>& replies);
    static bool TakeDialFault(int& remaining);
    Reply Result(const std::string& word, Clock::time_point notBefore = {}) const;

    rd::sim::ModemOptions m_options;
    double m_speedUp;
    std::uint32_t m_lineBaud;
    bool m_callUp = false;
    bool m_online = false;
    bool m_echo = true;
    bool m_dialling = false;
    std::string m_line;
    Clock::time_point m_lastInput{};
    int m_plusCount = 0;
    std::uint64_t m_forwarded = 0;
    bool m_dropDone = false;
    Stats m_stats;
};
