/*
 * Drives a dial-up modem with AT commands on a serial port that CModem itself opens and reads.
 * InitModem, Dial and HangUp each open the port if needed, set reply time-outs and clear pending
 * input, send one command, and wait in ReadUntil for a result word. m_modemConnected records
 * whether a call is up: Dial sets it on CONNECT, and HangUp or failed attempts clear it. HangUp
 * closes the port when it ends.
 */
#include "link/CModem.h"

#include "link/CTickCount.h"
#include "platform/TickCount.h"

#include <cctype>

namespace {

constexpr std::uint32_t kReplyChunkBytes = 512;
// A reply is read in pieces: a piece ends after this much silence once
// something has arrived, so a result word is seen as soon as it is complete.
constexpr std::uint32_t kReplyGapMs = 100;
constexpr std::uint32_t kInitReplyBaseMs = 3000;

bool Contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

} // namespace

// Upper-cases the settings and drops every "AT" so they can follow the ATE1Q0V1 prefix in
// InitModem: "at&f s0=1" becomes "&F S0=1".
void CModem::SetModemConfiguration(const std::string& settings) {
    std::string upper;
    upper.reserve(settings.size());
    for (char c : settings)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string withoutAt;
    for (std::size_t i = 0; i < upper.size(); ++i) {
        if (upper[i] == 'A' && i + 1 < upper.size() && upper[i + 1] == 'T') {
            ++i;
            continue;
        }
        withoutAt += upper[i];
    }
    m_modemConfiguration = withoutAt;
}

// Removes two byte values before matching. The reply handed back to callers is still the raw text.
std::string CModem::CleanReply(const std::string& raw) {
    std::string clean;
    clean.reserve(raw.size());
    for (char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != 0x15 && byte != 0xFF)
            clean += c;
    }
    return clean;
}

// An open port is reused; when no port name is set, nothing is opened.
bool CModem::OpenModemPort() {
    if (IsOpen())
        return true;
    return !m_modemPortName.empty() && Open(m_modemPortName);
}

void CModem::SetModemReadTimeouts() {
    // Per-byte time-out of 12000 / baud ms in integers: 9600 baud gives 1 ms and 1200 baud gives
    // 10 ms. An unknown rate counts as 9600.
    const std::uint32_t baud = BaudRate() > 0 ? BaudRate() : 9600;
    SetReadTimeouts(kReplyGapMs, 12000 / baud, kInitReplyBaseMs);
}

// The text read so far is checked before every read, so a word that has already arrived returns at
// once. The first match in list order wins. The deadline is checked only between reads, so one
// read's time-out can add to it. readFailed separates a failed read from running out of time.
const char* CModem::ReadUntil(std::string& reply, std::initializer_list<const char*> words,
                              std::uint32_t deadlineMs, bool& readFailed) {
    readFailed = false;
    CTickCount clock;
    std::string raw;
    while (true) {
        const std::string clean = CleanReply(raw);
        for (const char* word : words)
            if (Contains(clean, word)) {
                reply += raw;
                return word;
            }
        if (clock.Elapsed() >= deadlineMs)
            break;
        std::uint8_t chunk[kReplyChunkBytes];
        std::uint32_t got = 0;
        if (!Read(chunk, sizeof chunk, got)) {
            readFailed = true;
            break;
        }
        raw.append(reinterpret_cast<const char*>(chunk), got);
    }
    reply += raw;
    return nullptr;
}

int CModem::InitModem(std::string& reply) {
    reply.clear();
    if (!OpenModemPort())
        return 0;
    SetModemReadTimeouts();
    PurgeInput();
    WriteString("ATE1Q0V1" + m_modemConfiguration + "\r");
    bool readFailed = false;
    // With a 1 ms per-byte time-out this is 512 + 3000 = 3512 ms.
    const std::uint32_t budgetMs = kReplyChunkBytes * ReadPerByteTimeoutMs() + kInitReplyBaseMs;
    return ReadUntil(reply, {"OK"}, budgetMs, readFailed) != nullptr;
}

int CModem::Dial(const std::string& number, std::string& reply, std::uint32_t timeoutSeconds) {
    reply.clear();
    m_modemConnected = 0;
    SetLastError(0);
    if (!OpenModemPort())
        return 0;
    SetModemReadTimeouts();
    PurgeInput();
    WriteString("ATD" + number + "\r");

    // A call takes tens of seconds to connect: silence while the modem dials
    // is not a failure, only the dial time-out is.
    bool readFailed = false;
    // CONNECT is checked before the failure words. Only a time-out, not a failed read, sets
    // kErrorTimeout.
    const char* word = ReadUntil(
        reply, {"CONNECT", "ERROR", "BUSY", "NO CARRIER", "NO DIAL TONE", "NO ANSWER", "OK"},
        timeoutSeconds * 1000u, readFailed);
    if (word == nullptr) {
        if (!readFailed)
            SetLastError(kErrorTimeout);
        return 0;
    }
    const std::string found = word;
    if (found == "CONNECT") {
        m_modemConnected = 1;
        return 1;
    }
    // Only ERROR and BUSY lead to a hang-up; the other words return 0 with the port left as it is.
    if (found == "ERROR" || found == "BUSY") {
        std::string hangUpReply;
        HangUp(hangUpReply, 10);
    }
    return 0;
}

int CModem::HangUp(std::string& reply, std::uint32_t timeoutSeconds) {
    reply.clear();
    if (!OpenModemPort()) {
        m_modemConnected = 0;
        return 0;
    }
    SetModemReadTimeouts();
    auto fail = [this]() {
        Close();
        m_modemConnected = 0;
        return 0;
    };

    // The escape "+++" is preceded and followed by m_guardMs of quiet before ATH is sent.
    rd::SleepMs(m_guardMs);
    PurgeOutput();
    PurgeInput();
    WriteString("+++AT\r");
    bool readFailed = false;
    if (ReadUntil(reply, {"OK"}, timeoutSeconds * 1000u, readFailed) == nullptr) {
        if (!readFailed)
            SetLastError(kErrorTimeout);
        // A failure at either step closes the port and clears the connected state.
        return fail();
    }

    PurgeInput();
    rd::SleepMs(m_guardMs);
    WriteString("ATH\r");
    std::string second;
    // Output from the second step is added to reply whether or not it succeeds.
    if (ReadUntil(second, {"OK", "NO CARRIER"}, timeoutSeconds * 1000u, readFailed) == nullptr) {
        reply += second;
        if (!readFailed)
            SetLastError(kErrorTimeout);
        return fail();
    }
    m_modemConnected = 0;
    reply += second;
    Close();
    return 1;
}
