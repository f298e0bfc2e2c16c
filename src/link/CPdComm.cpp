/*
 * Carries out the link's command transactions: sending a command and waiting for its
 * acknowledgement, wake and break, the state query, mode changes, the baud-rate search, and
 * connecting and disconnecting. Each transaction opens a TransactionScope, so only the outermost
 * one shows a failure message, and a ReaderPause, which suspends a running stream reader while the
 * line is in use. Replies are read one byte at a time into a shift register. A read ends when the
 * last two bytes are ACK ACK (accepted) or NAK NAK (refused), or when a time budget based on the
 * nominal rate runs out. Calls nest: Connect uses QueryState, which uses GetState,
 * SendCommandReadWord and SendCommand, and falls back to BreakAndGetState, then AutoConnect and
 * DetectBaudRate.
 */
#include "link/CPdComm.h"

#include "link/CTickCount.h"
#include "platform/TickCount.h"

#include <cstdio>

namespace {

constexpr const char* kCommandFailed = "Command failed!";
// Starts with a carriage return so that it becomes a second line after the failing command's text.
constexpr const char* kAckNotReceived = "\rAcknowledge not received.";

// The rates of the search: 300 first, then from the highest down.
constexpr std::uint32_t kSearchRates[] = {300,  115200, 57600, 38400, 19200,
                                          9600, 4800,   2400,  1200,  600};
// Pass 0 only queries the state, pass 1 sends the soft-wake break first and pass 2 the hardware
// break first.
constexpr int kSearchPasses = 3;
// Three passes of ten rates; the progress position pass * 10 + i runs from 0 to 29.
constexpr int kSearchSteps = 30;

// Masks the value to 16 bits and prints four zero-padded lowercase hex digits, e.g. 0x0606 gives
// "0606".
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%4.4x", value & 0xFFFFu);
    return text;
}

// The format must take exactly one %lld; longer results are cut at 127 characters.
std::string WithNumber(const char* format, long long value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The last two bytes of a shift register, as the little-endian word they form
// on the wire (the earlier byte is the low byte).
unsigned LastTwoAsWord(std::uint32_t shift) {
    // Example: bytes 0x12 then 0x34 leave 0x1234 in the low half; the result is 0x3400 | 0x12 =
    // 0x3412.
    return ((shift & 0xFFu) << 8) | ((shift >> 8) & 0xFFu);
}

// Both bytes of each pair are equal, so byte order does not matter when they are compared.
constexpr std::uint32_t kAckAck = 0x0606;
constexpr std::uint32_t kNakNak = 0x1515;

} // namespace

// The stream assembly buffer starts at the minimum stream buffer size of 8192 bytes.
CPdComm::CPdComm() : m_assembly(kStreamBufferBytes) {}

// Ends the session and the stream before the members go away, then closes any progress window that
// is still open.
CPdComm::~CPdComm() {
    ShutdownSession();
    StopStream();
    CloseProgress();
}

// ---- Failure bookkeeping ---------------------------------------------------

void CPdComm::ClearLastMessage() {
    m_lastMessage.clear();
    m_lastMessageId = rd::msg::kNone;
}

void CPdComm::SetLastMessage(const std::string& text, int id) {
    m_lastMessage = text;
    m_lastMessageId = id;
}

// Always returns 0, so a caller can return it directly; GetState subtracts 1 from it to get -1.
int CPdComm::FailCommand(const std::string& label, const std::string& reason, int id) {
    SetLastMessage(kCommandFailed + label + reason, id);
    ShowLastMessage();
    return 0;
}

void CPdComm::ShowLastMessage() {
    // The caller's own scope makes the depth 1, so only a transaction that is not nested shows a
    // message; it also needs show messages on, an owner and some text.
    if (m_depth <= 1 && m_showMessages && m_owner && !m_lastMessage.empty())
        m_owner->ShowMessage(m_lastMessage, rd::UiButtons::Ok, rd::UiIcon::Warning);
}

rd::LinkHealth CPdComm::Health() const {
    // Each counter is loaded on its own, so the counters can come from slightly different moments.
    rd::LinkHealth h;
    h.checksumErrors = m_checksumErrors.load();
    h.overflows = m_overflows.load();
    h.retries = m_retries.load();
    h.readErrors = m_readErrors.load();
    h.crcErrors = m_crcErrors.load();
    h.recordsReceived = m_recordsReceived.load();
    return h;
}

void CPdComm::ResetHealth() {
    m_checksumErrors = 0;
    m_overflows = 0;
    m_retries = 0;
    m_readErrors = 0;
    m_crcErrors = 0;
    m_recordsReceived = 0;
}

void CPdComm::PostNotification(int message, std::int64_t wParam, std::int64_t lParam) {
    if (m_owner)
        m_owner->PostNotification(message, wParam, lParam);
}

void CPdComm::ProgressText(const std::string& text) {
    if (m_progress)
        m_progress->SetText(text);
}

void CPdComm::CloseProgress() {
    if (m_progress) {
        m_progress->Close();
        m_progress.reset();
    }
}

// ---- Low-level exchange helpers -------------------------------------------

bool CPdComm::ReadExact(std::uint8_t* out, std::uint32_t count) {
    // Only a failed read counts as a read error; a short read after a time-out just returns false.
    std::uint32_t got = 0;
    if (!Read(out, count, got)) {
        ++m_readErrors;
        return false;
    }
    return got == count;
}

bool CPdComm::ReadAck() {
    std::uint8_t ack[2] = {};
    return ReadExact(ack, 2) && ack[0] == kAck && ack[1] == kAck;
}

// The command word goes low byte first, followed by the data, in one write; success needs every
// byte written.
bool CPdComm::WriteCommandBlock(std::uint16_t word, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 + data.size());
    bytes.push_back(static_cast<std::uint8_t>(word));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint32_t written = 0;
    return Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), written) &&
           written == bytes.size();
}

int CPdComm::SendWithAck(std::uint16_t word, std::uint32_t extraWaitMs) {
    return SendCommand(true, extraWaitMs, {word});
}

// Word 0 goes out as two zero bytes 50 ms apart, as SendCommand does for the state command. The
// pause and ten character times give the instrument time before the next command.
int CPdComm::NulWake() {
    const int sent = SendCommand(true, 0, {kCmdNulWake});
    rd::SleepMs(100);
    WaitCharTimes(10);
    return sent;
}

// ---- Reader suspension -------------------------------------------------------

bool CPdComm::SuspendReader() {
    // Returns false when there is no reader thread, or when the reader calls this itself, since it
    // would wait for itself.
    if (!m_reader.joinable() || std::this_thread::get_id() == m_reader.get_id())
        return false;
    std::unique_lock<std::mutex> guard(m_suspendLock);
    // A counter rather than a flag, so nested pauses each need their own resume before the reader
    // goes on.
    ++m_suspendRequests;
    // Wakes the reader from a blocking wait so it sees the request.
    InterruptWaitForData();
    // Returns once the reader has parked, or has stopped running.
    m_suspendChanged.wait(guard, [&] { return m_readerParked || !m_readerRunning.load(); });
    return true;
}

void CPdComm::ResumeReader() {
    {
        std::lock_guard<std::mutex> guard(m_suspendLock);
        // The check keeps the count from going below zero.
        if (m_suspendRequests > 0)
            --m_suspendRequests;
    }
    m_suspendChanged.notify_all();
}

// ---- Commands -----------------------------------------------------------------

int CPdComm::SendCommand(bool waitForAck, std::uint32_t extraWaitMs,
                         std::initializer_list<std::uint16_t> words) {
    return SendCommand(waitForAck, extraWaitMs,
                       std::span<const std::uint16_t>(words.begin(), words.size()));
}

int CPdComm::SendCommand(bool waitForAck, std::uint32_t extraWaitMs,
                         std::span<const std::uint16_t> words) {
    TransactionScope scope(*this);
    ClearLastMessage();
    // An empty list fails without setting any message.
    if (words.empty())
        return 0;
    const std::uint16_t first = words.front();
    // Example: CommandLetter('F') is 0x0046, so only the byte 'F' is sent.
    const bool oneLetter = (first & 0xFF00) == 0 && (first & 0x00FF) != 0;
    const std::uint32_t nominal = NominalBaudRate() == 0 ? 9600 : NominalBaudRate();
    // Example: at 9600 baud the budget is extraWaitMs + 20 ms; at 300 baud it is extraWaitMs + 666
    // ms. A rate of 0 is treated as 9600 so the division cannot fail.
    const std::uint32_t budgetMs = extraWaitMs + 200000 / nominal;

    // Pauses the reader only when waiting for the acknowledgement; SendCommandReadWord sends
    // without waiting and already holds its own pause.
    ReaderPause pause(*this, waitForAck);
    // Drops old input so the scan below sees only this command's reply.
    PurgeInput();

    bool written = false;
    std::uint32_t count = 0;
    // The state command and the wake word are sent as two single bytes, low byte first.
    if (words.size() == 1 && (first == kCmdGetState || first == kCmdNulWake)) {
        // Two single bytes with a pause, so the instrument sees two commands.
        const std::uint8_t byte0 = static_cast<std::uint8_t>(first);
        const std::uint8_t byte1 = static_cast<std::uint8_t>(first >> 8);
        written = Write(&byte0, 1, count) && count == 1;
        if (written) {
            rd::SleepMs(50);
            written = Write(&byte1, 1, count) && count == 1;
        }
    } else if (oneLetter) {
        const std::uint8_t byte0 = static_cast<std::uint8_t>(first);
        written = Write(&byte0, 1, count) && count == 1;
    } else {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(words.size() * 2);
        // Each word goes low byte first, e.g. CommandWord('M','C') goes out as 'M', 'C'.
        for (std::uint16_t w : words) {
            bytes.push_back(static_cast<std::uint8_t>(w));
            bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        }
        written = Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), count) &&
                  count == bytes.size();
    }
    if (!written) {
        // A failed write is not shown here; the calling transaction reports it.
        SetLastMessage(std::string(kCommandFailed) + " (" + Hex4(first) + ")",
                       rd::msg::kCommandFailed);
        return 0;
    }
    if (!waitForAck)
        return 1;

    CTickCount stopwatch;
    std::uint32_t shift = 0;
    bool acknowledged = false;
    do {
        std::uint8_t byte = 0;
        std::uint32_t got = 0;
        if (!Read(&byte, 1, got)) {
            ++m_readErrors;
            break;
        }
        // A read that returns nothing just checks the time budget again.
        if (got == 0)
            continue;
        // The register keeps the last four bytes; the checks look at the low two.
        shift = (shift << 8) | byte;
        if ((shift & 0xFFFF) == kAckAck) {
            acknowledged = true;
            break;
        }
        if ((shift & 0xFFFF) == kNakNak)
            break;
    } while (stopwatch.Elapsed() <= budgetMs);

    // Drops whatever follows the acknowledgement, so the next transaction starts with an empty
    // input.
    PurgeInput();
    if (acknowledged)
        return 1;
    // The message ends with the last two bytes received, e.g. "0000" when nothing came back.
    SetLastMessage(std::string(kCommandFailed) + " (" + Hex4(first) + ")" + kAckNotReceived + " (" +
                       Hex4(LastTwoAsWord(shift)) + ")",
                   rd::msg::kAcknowledgeNotReceived);
    return 0;
}

int CPdComm::SendCommandReadWord(std::uint16_t word, std::uint32_t waitMs, std::uint16_t& value) {
    TransactionScope scope(*this);
    m_replyText.clear();
    ClearLastMessage();
    const std::uint32_t baud = BaudRate() == 0 ? 9600 : BaudRate();
    // The budget uses the port's actual rate rather than the nominal one: at 9600 baud it is
    // waitMs + 10 ms.
    const std::uint32_t budgetMs = waitMs + 100000 / baud;

    ReaderPause pause(*this);
    // Sent without waiting, so that the reply word and the acknowledgement are both read in the
    // loop below.
    if (!SendCommand(false, 0, {word})) {
        PurgeInput();
        return 0;
    }
    CTickCount stopwatch;
    std::uint32_t shift = 0;
    std::uint32_t count = 0;
    bool ok = false;
    do {
        std::uint8_t byte = 0;
        std::uint32_t got = 0;
        if (!Read(&byte, 1, got)) {
            ++m_readErrors;
            break;
        }
        if (got == 0)
            continue;
        ++count;
        // The reply text is capped at 256 bytes; the scan goes on past the cap.
        if (m_replyText.size() < kReplyTextBytes)
            m_replyText += static_cast<char>(byte);
        shift = (shift << 8) | byte;
        // Needs at least four bytes, so that a value word comes before ACK ACK. Example: 02 00 06
        // 06 gives shift 0x02000606 and value 0x0002; the first byte received is the low byte.
        if ((shift & 0xFFFF) == kAckAck && count > 3) {
            value =
                static_cast<std::uint16_t>(((shift >> 24) & 0xFF) | (((shift >> 16) & 0xFF) << 8));
            ok = true;
            break;
        }
        if ((shift & 0xFFFF) == kNakNak)
            break;
    } while (stopwatch.Elapsed() <= budgetMs);

    PurgeInput();
    if (ok)
        return 1;
    SetLastMessage(std::string(kCommandFailed) + " (" + Hex4(word) + ")" + kAckNotReceived + " (" +
                       Hex4(LastTwoAsWord(shift)) + ")",
                   rd::msg::kAcknowledgeNotReceived);
    return 0;
}

// ---- Wake and break ---------------------------------------------------------

int CPdComm::SoftWake() {
    // The wake has no acknowledgement of its own; SendBreak reads the answer.
    static constexpr std::uint8_t kAt[6] = {'@', '@', '@', '@', '@', '@'};
    std::uint32_t written = 0;
    if (!Write(kAt, sizeof kAt, written) || written != sizeof kAt)
        return 0;
    const std::uint32_t nominal = NominalBaudRate() == 0 ? 9600 : NominalBaudRate();
    // About ten character times plus 100 ms, e.g. 10 + 100 = 110 ms at 9600 baud.
    rd::SleepMs(100000 / nominal + 100);
    return Write(kSoftWakeCode.data(), kSoftWakeCode.size(), written) &&
           written == kSoftWakeCode.size();
}

int CPdComm::SendBreak() {
    TransactionScope scope(*this);
    ClearLastMessage();
    m_replyText.clear();
    ReaderPause pause(*this);

    // Input that is still arriving is drained before the wake, so old stream bytes do not mix with
    // the answer.
    DrainInput(3000);
    bool woke = false;
    if (m_breakMode == kBreakSoftWake) {
        woke = SoftWake();
    } else if (m_breakMode == kBreakHardware) {
        // Qualified call: this is the port's timed line break, not this method.
        woke = CSerialPort::SendBreak(m_breakDurationMs);
    } else {
        // Any other mode value does both: the soft wake, 500 ms, then the line break.
        woke = SoftWake();
        if (woke) {
            rd::SleepMs(500);
            woke = CSerialPort::SendBreak(m_breakDurationMs);
        }
    }
    if (!woke) {
        SetLastMessage("Break failed!", rd::msg::kBreakFailed);
        PurgeInput();
        ShowLastMessage();
        return 0;
    }

    PurgeInput();
    const std::uint32_t nominal = NominalBaudRate() == 0 ? 9600 : NominalBaudRate();
    // Example: at 9600 baud the budget is 104 ms + m_ackWaitMs.
    const std::uint32_t budgetMs = 1000000 / nominal + m_ackWaitMs;
    CTickCount stopwatch;
    std::uint32_t shift = 0;
    bool answered = false;
    do {
        std::uint8_t byte = 0;
        std::uint32_t got = 0;
        if (!Read(&byte, 1, got)) {
            ++m_readErrors;
            break;
        }
        if (got == 0)
            continue;
        if (m_replyText.size() < kReplyTextBytes)
            m_replyText += static_cast<char>(byte);
        shift = (shift << 8) | byte;
        if ((shift & 0xFFFF) == kAckAck) {
            // ACK ACK counts as the answer only after text containing "Confirm" or "mode".
            // Otherwise the text is cleared and scanning goes on.
            if (m_replyText.find("Confirm") != std::string::npos ||
                m_replyText.find("mode") != std::string::npos) {
                answered = true;
                break;
            }
            m_replyText.clear();
        }
    } while (stopwatch.Elapsed() <= budgetMs);
    // If time runs out while the last two bytes are ACK ACK, the break still counts as answered.
    if (!answered && (shift & 0xFFFF) == kAckAck)
        answered = true;

    PurgeInput();
    if (answered)
        return 1;
    SetLastMessage(std::string("Break failed!") + kAckNotReceived, rd::msg::kBreakFailed);
    ShowLastMessage();
    return 0;
}

int CPdComm::BreakAndGetState() {
    TransactionScope scope(*this);
    // With auto-connect on, a failed break is tried once more in the other mode: soft wake becomes
    // hardware, and hardware or any other mode becomes soft wake. If that works, the new mode
    // stays.
    if (!SendBreak()) {
        if (!m_autoConnect)
            return kStateUnknown;
        const int former = m_breakMode;
        m_breakMode = former == kBreakSoftWake ? kBreakHardware : kBreakSoftWake;
        CountRetry();
        if (!SendBreak()) {
            // After the second failure the mode is set to soft wake if it was soft wake before,
            // and to hardware otherwise.
            m_breakMode = former == kBreakSoftWake ? kBreakSoftWake : kBreakHardware;
            return kStateUnknown;
        }
    }
    // Gives the instrument a second after the break before the state query.
    rd::SleepMs(1000);
    return GetState();
}

int CPdComm::GetState() {
    TransactionScope scope(*this);
    std::uint16_t value = 0;
    // Returns a state code from 0 to 5, or -1 (FailCommand's 0 minus 1); m_state is kept in step
    // with the result.
    if (!SendCommandReadWord(kCmdGetState, m_ackWaitMs, value)) {
        m_state = kStateUnknown;
        return FailCommand(" (GetState)", kAckNotReceived, rd::msg::kAcknowledgeNotReceived) - 1;
    }
    // Codes above 5 (interrupted) are refused as unknown states.
    if (value > kStateInterrupted) {
        m_state = kStateUnknown;
        return FailCommand(" (GetState)", "\rUnknown state (" + Hex4(value) + ").",
                           rd::msg::kUnknownState) -
               1;
    }
    m_state = value;
    return value;
}

int CPdComm::QueryState() {
    TransactionScope scope(*this);
    // The wake's result is ignored; an unknown state leads on to the break and a second query.
    NulWake();
    int state = GetState();
    if (state == kStateUnknown)
        state = BreakAndGetState();
    m_state = state;
    return state;
}

// ---- Mode changes ---------------------------------------------------------------

int CPdComm::SetCommandMode() {
    // The instrument needs a moment after MC before it answers a state query.
    return EnterMode(kStateCommand, rd::CommandWord('M', 'C'), m_ackWaitMs + 1000, 1000,
                     "SetCommandMode");
}

// Data retrieval needs no settle pause after its mode command.
int CPdComm::SetDataRetMode() {
    return EnterMode(kStateDataRetrieval, rd::CommandWord('R', 'M'), m_ackWaitMs, 0,
                     "SetDataRetMode");
}

// Moves the instrument into targetState: an interrupted instrument takes the
// mode command, anything else is woken first; three attempts in all.
int CPdComm::EnterMode(int targetState, std::uint16_t modeCommand, std::uint32_t ackWaitMs,
                       std::uint32_t settleMs, const char* label) {
    TransactionScope scope(*this);
    // Reads the current state first; the loop then makes at most three attempts.
    QueryState();
    bool ok = false;
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        if (attempt > 0)
            CountRetry();
        if (m_state == targetState) {
            ok = true;
            break;
        }
        if (m_state == kStateInterrupted) {
            // A mode command is tried only from the interrupted state; other states go through a
            // break first.
            if (SendWithAck(modeCommand, ackWaitMs)) {
                if (settleMs > 0)
                    rd::SleepMs(settleMs);
                WaitCharTimes(100);
                // Success here means GetState returned a known state.
                ok = GetState() != kStateUnknown;
                break;
            }
            // On the last attempt a refused mode command ends the loop without another break.
            if (attempt == 2)
                break;
        }
        m_state = BreakAndGetState();
    }
    if (ok)
        return 1;
    // Copies the inner reason before it is overwritten, and keeps its id when one was set.
    const std::string reason = m_lastMessage;
    SetLastMessage(std::string(kCommandFailed) + " (" + label + ")\r" + reason,
                   m_lastMessageId ? m_lastMessageId : rd::msg::kCommandFailed);
    ShowLastMessage();
    return 0;
}

// ---- Rate search and connection ---------------------------------------------

int CPdComm::DetectBaudRate(std::uint32_t& baud, bool showProgress) {
    TransactionScope scope(*this);
    // Saves the timeouts, acknowledgement wait, break mode and rate, so every exit can put them
    // back.
    const std::uint32_t savedReadMs = ReadConstantTimeoutMs();
    const std::uint32_t savedWriteMs = WriteConstantTimeoutMs();
    const std::uint32_t savedAckWaitMs = m_ackWaitMs;
    const int savedBreakMode = m_breakMode;
    const std::uint32_t savedBaud = BaudRate();
    baud = savedBaud;

    auto restoreTimeouts = [&] {
        SetReadTimeout(savedReadMs);
        SetWriteTimeout(savedWriteMs);
        m_ackWaitMs = savedAckWaitMs;
    };

    if (showProgress && m_owner && !m_progress)
        m_progress = m_owner->OpenProgress("Connecting, please wait...", kSearchSteps, true);
    if (m_progress)
        m_progress->SetRange(kSearchSteps);

    // Short 100 ms waits keep pass 0's quick sweep over the ten rates fast.
    m_ackWaitMs = 100;
    SetReadTimeout(100);
    SetWriteTimeout(100);

    int state = kStateUnknown;
    std::uint32_t foundRate = 0;
    for (int pass = 0; pass < kSearchPasses && foundRate == 0; ++pass) {
        for (std::size_t i = 0; i < std::size(kSearchRates); ++i) {
            const std::uint32_t rate = kSearchRates[i];
            ClearErrors();
            if (m_progress) {
                // Example: pass 2 at 4800 baud (i = 6) shows position 26.
                m_progress->SetPos(pass * 10 + static_cast<int>(i));
                m_progress->SetText(WithNumber("Searching (%lld bps)", rate));
                // A cancel puts back the saved settings and returns 0, with m_cancelled set for
                // Connect.
                if (m_owner->ConfirmCancel(*m_progress)) {
                    m_cancelled = true;
                    restoreTimeouts();
                    SetBaudRate(savedBaud);
                    m_breakMode = savedBreakMode;
                    SetLastMessage("Connection cancelled by user.", rd::msg::kConnectionCancelled);
                    return 0;
                }
            }
            // Rates the port refuses are skipped without counting a retry.
            if (!SetBaudRate(rate))
                continue;
            if (pass > 0)
                CountRetry();
            // From pass 1 on, the normal timeouts apply, because the break procedures wait for
            // real answers.
            if (pass == 1 && i == 0)
                restoreTimeouts();
            if (pass == 1 || pass == 2) {
                m_breakMode = pass == 1 ? kBreakSoftWake : kBreakHardware;
                // A failed break skips this rate in this pass.
                if (!SendBreak())
                    continue;
            }
            ClearErrors();
            state = GetState();
            if (state != kStateUnknown) {
                foundRate = rate;
                break;
            }
            // After a failed plain query, input still arriving is drained before the next rate.
            if (pass == 0)
                DrainInput(2000);
        }
    }

    restoreTimeouts();
    if (foundRate == 0) {
        SetBaudRate(savedBaud);
        m_breakMode = savedBreakMode;
        SetLastMessage("Unable to detect baud rate.", rd::msg::kUnableToDetectBaudRate);
        return 0;
    }
    // An instrument found in command mode is sent a soft-wake break, then a hardware break. The
    // one that works becomes the mode; if neither works, the saved mode is put back.
    if (state == kStateCommand) {
        m_breakMode = kBreakSoftWake;
        if (!SendBreak()) {
            m_breakMode = kBreakHardware;
            if (!SendBreak())
                m_breakMode = savedBreakMode;
        }
    }
    m_state = state;
    if (m_progress)
        m_progress->SetText(WithNumber("Found instrument (%lld bps)", foundRate) +
                            (m_breakMode != 0 ? " ..." : " (HB) ..."));
    baud = foundRate;
    // Clears the messages left by the failed attempts at other rates.
    ClearLastMessage();
    return 1;
}

int CPdComm::AutoConnect(std::uint32_t targetBaud, bool showProgress) {
    TransactionScope scope(*this);
    ReaderPause pause(*this);
    std::uint32_t found = 0;
    if (!DetectBaudRate(found, showProgress))
        return 0;
    if (!SetBaudRate(found)) {
        SetLastMessage("Could not configure port.", rd::msg::kCouldNotConfigurePort);
        return 0;
    }
    // Only an instrument in command mode is switched to targetBaud, with restart; otherwise the
    // found rate becomes the configuration rate.
    if (m_state == kStateCommand && targetBaud != 0) {
        if (!SetInstrumentBaudRate(targetBaud, true))
            return 0;
        m_configBaudRate = targetBaud;
        ProgressText(WithNumber("Connecting at %lld bps.", targetBaud));
    } else {
        m_configBaudRate = found;
    }
    return 1;
}

int CPdComm::Connect(bool readConfiguration) {
    TransactionScope scope(*this);
    ClearLastMessage();
    m_cancelled = false;
    // Starts from the port's current rate; AutoConnect may replace it.
    m_configBaudRate = BaudRate();

    auto fail = [&](const std::string& detail, int id) {
        CloseProgress();
        if (m_cancelled) {
            SetLastMessage("Connection cancelled by user.", rd::msg::kConnectionCancelled);
            return 0;
        }
        const std::string reason = m_lastMessage;
        // Puts the inner reason on a second line under detail, unless it is empty or the same
        // text.
        SetLastMessage(reason.empty() || reason == detail ? detail : detail + "\r" + reason, id);
        ShowLastMessage();
        return 0;
    };

    if (!IsOpen() && !Open(PortName())) {
        ClearLastMessage();
        // A port that is in use gets its own text, which then becomes the reason under "Unable to
        // open port.".
        if (LastError() == kErrorPortInUse)
            SetLastMessage(rd::kPortInUseText, rd::msg::kUnableToOpenPort);
        return fail("Unable to open port.", rd::msg::kUnableToOpenPort);
    }
    // A break is sent first when the held user configuration has deployment mode word 6.
    if (m_conf.HasUserConfig() && m_conf.GetDeploymentModeWord() == 6)
        SendBreak();

    if (QueryState() == kStateUnknown) {
        if (!m_autoConnect)
            return fail("Connection failed.", rd::msg::kConnectionFailed);
        if (!AutoConnect(BaudRate(), true))
            return fail("Auto connection failed.", rd::msg::kAutoConnectionFailed);
    }

    // The identification and configuration are read only in command mode and only on the first
    // connect.
    if (readConfiguration && m_state == kStateCommand && !m_connected) {
        if (GetID().empty())
            return fail("Could not get identification string.",
                        rd::msg::kCouldNotGetIdentification);
        ProgressText(
            WithNumber("Reading system configuration (%lld bps)\rPlease wait...", BaudRate()));
        ReadAllConfig();
        // Defaults are loaded when the read left no user configuration.
        if (!m_conf.HasUserConfig()) {
            ProgressText("Unable to read configuration.\rSetting defaults...");
            rd::SleepMs(1000);
            m_conf.LoadDefaults(m_conf.GetConfigTag());
        }
    }
    CloseProgress();
    ClearLastMessage();
    m_connected = 1;
    return 1;
}

int CPdComm::Disconnect() {
    TransactionScope scope(*this);
    // A stream that will not stop keeps the link connected and shows why.
    if (!StopStream()) {
        ShowLastMessage();
        return 0;
    }
    m_connected = 0;
    m_state = kStateUnknown;
    // Returns the port's Close result.
    return Close();
}
