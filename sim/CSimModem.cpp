/*
 * The Hayes modem's logic, one byte at a time. While a call is online, Input only watches for the
 * "+++" escape and passes every other byte on. Offline, it collects a command line that Command
 * parses. Dial picks the call's outcome from the fault counters. Replies go into the caller's
 * vector, some with a notBefore time. The caller answers a reply marked connects by calling
 * Connected, and once Forwarded reports the drop threshold it calls Dropped.
 */
#include "CSimModem.h"

#include <cctype>

CSimModem::CSimModem(rd::sim::ModemOptions options, double speedUp, std::uint32_t lineBaud)
    : m_options(options), m_speedUp(speedUp > 0 ? speedUp : 1.0), m_lineBaud(lineBaud) {}

CSimModem::Reply CSimModem::Result(const std::string& word, Clock::time_point notBefore) const {
    return Reply{"\r\n" + word + "\r\n", notBefore, false};
}

bool CSimModem::Input(std::uint8_t byte, Clock::time_point now, std::vector<Reply>& replies) {
    // The gap is measured before m_lastInput moves, so every byte, pluses included, restarts the
    // guard silence.
    const auto silence = now - m_lastInput;
    m_lastInput = now;
    if (m_online) {
        // "+++" after a guard silence: back to the modem's commands. The
        // instrument's commands never begin with '+', so the pluses are held.
        const bool guarded = silence >= std::chrono::milliseconds(m_options.guardMs);
        // Only the first plus needs the guard silence. With guardMs 1000, a '+' after 1.2 s of
        // quiet starts the count, and the next two count whatever their gap. Any other byte resets
        // the count, and the held pluses are never forwarded.
        if (byte == '+' && (m_plusCount > 0 || guarded)) {
            if (++m_plusCount == 3) {
                m_plusCount = 0;
                m_online = false;
                m_line.clear();
                ++m_stats.escapes;
            }
            return true;
        }
        m_plusCount = 0;
        return false;
    }
    if (m_dialling) // a key pressed while dialling ends the dial
        return true;
    if (m_echo)
        replies.push_back(Reply{std::string(1, static_cast<char>(byte)), {}, false});
    if (byte == '\r') {
        const std::string line = m_line;
        m_line.clear();
        if (!line.empty())
            Command(line, now, replies);
    } else if (byte != '\n' && m_line.size() < 256) {
        m_line += static_cast<char>(byte);
    }
    return true;
}

void CSimModem::Command(const std::string& line, Clock::time_point now,
                        std::vector<Reply>& replies) {
    std::string upper;
    for (char c : line)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Like a real modem, it looks for "AT" and ignores what comes before it
    // (the "+++" of an escape written together with "AT").
    const auto at = upper.find("AT");
    if (at == std::string::npos) {
        replies.push_back(Result("ERROR"));
        return;
    }
    const std::string rest = upper.substr(at + 2);
    if (rest.find("E0") != std::string::npos)
        m_echo = false;
    if (rest.find("E1") != std::string::npos)
        m_echo = true;
    // Only the first letter after "AT" picks D, H or O; anything else, such as a bare "ATE0", gets
    // OK.
    if (!rest.empty() && rest[0] == 'D') {
        Dial(now, replies);
        return;
    }
    if (!rest.empty() && rest[0] == 'H') {
        ++m_stats.hangUps;
        m_callUp = false;
        m_online = false;
        replies.push_back(Result("OK"));
        return;
    }
    if (!rest.empty() && rest[0] == 'O') {
        if (!m_callUp) {
            replies.push_back(Result("NO CARRIER"));
            return;
        }
        Reply reply = Result("CONNECT " + std::to_string(m_lineBaud));
        reply.connects = true;
        replies.push_back(reply);
        return;
    }
    replies.push_back(Result("OK"));
}

bool CSimModem::TakeDialFault(int& remaining) {
    // A negative count fails every dial, a positive one fails that many dials, and zero disables
    // the fault. For example, busyDials 2 answers BUSY twice, then the third dial proceeds.
    if (remaining == 0)
        return false;
    if (remaining > 0)
        --remaining;
    return true;
}

void CSimModem::Dial(Clock::time_point now, std::vector<Reply>& replies) {
    ++m_stats.dials;
    // With connectDelaySeconds 10 and speedUp 5, CONNECT goes out no earlier than 2 s after the
    // dial, and BUSY after 1 s.
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(m_options.connectDelaySeconds / m_speedUp));
    if (TakeDialFault(m_options.noDialToneDials)) {
        replies.push_back(Result("NO DIAL TONE"));
        return;
    }
    if (TakeDialFault(m_options.busyDials)) {
        replies.push_back(Result("BUSY", now + delay / 2));
        return;
    }
    if (TakeDialFault(m_options.noAnswerDials))
        return; // the far end never picks up; the PC's time-out ends the dial
    if (TakeDialFault(m_options.noCarrierDials)) {
        replies.push_back(Result("NO CARRIER", now + delay));
        return;
    }
    Reply reply = Result("CONNECT " + std::to_string(m_lineBaud), now + delay);
    reply.connects = true;
    // This stays set, swallowing input, until the caller reports the CONNECT through Connected.
    m_dialling = true;
    replies.push_back(reply);
}

void CSimModem::Connected() {
    m_dialling = false;
    m_callUp = true;
    m_online = true;
    m_plusCount = 0;
    ++m_stats.connects;
}

bool CSimModem::Forwarded(std::size_t count) {
    m_forwarded += count;
    // The drop fires at most once for the modem's lifetime, on the call that reaches
    // dropAfterBytes; a value of 0 never drops.
    if (m_options.dropAfterBytes == 0 || m_dropDone || m_forwarded < m_options.dropAfterBytes)
        return false;
    m_dropDone = true;
    return true;
}

void CSimModem::Dropped() {
    m_callUp = false;
    m_online = false;
    ++m_stats.drops;
}
