// Identity, clock, battery and timing queries, the instrument's rate change,
// and the commands that start and stop a measurement.

#include "config/BcdClock.h"
#include "link/CPdComm.h"
#include "link/CTickCount.h"
#include "platform/TickCount.h"

#include <cmath>

namespace {

constexpr const char* kAckNotReceived = "\rAcknowledge not received.";
constexpr const char* kNotInCommandMode = "\rInstrument not in command mode.";
constexpr const char* kNotInMeasurementMode = "\rInstrument not in measurement mode.";

bool CommandOrRetrieval(int state) {
    return state == CPdComm::kStateCommand || state == CPdComm::kStateDataRetrieval;
}

// Zero seconds or an invalid time returns the input unchanged, milliseconds included. Otherwise
// the milliseconds are dropped and the seconds are added as a fraction of a day, for example 2 /
// 86400.
rd::CalendarTime AddSeconds(const rd::CalendarTime& time, int seconds) {
    if (seconds == 0 || !rd::IsValidCalendarTime(time))
        return time;
    rd::CalendarTime whole = time;
    whole.millisecond = 0;
    return rd::FromDayCount(rd::ToDayCount(whole) + seconds / 86400.0);
}

} // namespace

std::string CPdComm::GetID() {
    TransactionScope scope(*this);
    ClearLastMessage();
    if (m_state != kStateBootLoader && !CommandOrRetrieval(m_state)) {
        FailCommand(" (GetID)", "\rInstrument not in command or firmware upgrade mode.",
                    rd::msg::kNotInCommandOrUpgradeMode);
        return {};
    }
    ReaderPause pause(*this);
    if (!SendCommand(false, 0, {rd::CommandWord('I', 'D')})) {
        FailCommand(" (GetID)", "", rd::msg::kCommandFailed);
        return {};
    }
    // The exchange is bounded like the other value replies.
    const std::uint32_t baud = BaudRate() == 0 ? 9600 : BaudRate();
    // Example: at 9600 the wait is m_ackWaitMs + 10 ms, and reading also stops at kReplyTextBytes
    // characters.
    const std::uint32_t limitMs = m_ackWaitMs + 100000 / baud;
    std::string text;
    CTickCount stopwatch;
    bool ok = false;
    while (text.size() < kReplyTextBytes && stopwatch.Elapsed() <= limitMs) {
        std::uint8_t byte = 0;
        std::uint32_t got = 0;
        if (!Read(&byte, 1, got)) {
            ++m_readErrors;
            break;
        }
        if (got == 0)
            continue;
        text += static_cast<char>(byte);
        const std::size_t n = text.size();
        // The second ACK is removed, so the returned text still ends with the first one.
        if (n >= 2 && text[n - 2] == kAck && text[n - 1] == kAck) {
            text.pop_back(); // everything before the second ACK
            ok = true;
            break;
        }
        // Two NAK bytes end the read at once, and the reply counts as unacknowledged.
        if (n >= 2 && text[n - 2] == kNak && text[n - 1] == kNak)
            break;
    }
    PurgeInput();
    if (ok)
        return text;
    FailCommand(" (GetID)", kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    return {};
}

int CPdComm::GetClock(rd::CalendarTime& instrumentTime) {
    TransactionScope scope(*this);
    ClearLastMessage();
    if (!CommandOrRetrieval(m_state))
        return FailCommand(" (GetClock)", kNotInCommandMode, rd::msg::kNotInCommandMode);
    ReaderPause pause(*this);
    if (!SendCommand(false, 0, {rd::CommandWord('R', 'C')}))
        return FailCommand(" (GetClock)", "", rd::msg::kCommandFailed);
    std::uint8_t clock[rd::kBcdClockBytes] = {};
    const bool ok = ReadExact(clock, sizeof clock) && ReadAck();
    // The PC time is taken right after the reply, so it marks when the instrument's clock was
    // read.
    const rd::CalendarTime pcNow = m_localClock ? m_localClock() : rd::LocalNow();
    PurgeInput();
    if (!ok)
        return FailCommand(" (GetClock)", "", rd::msg::kCommandFailed);

    const rd::CalendarTime instrument = rd::DecodeBcdClock(clock);
    rd::CalendarTime pcWholeSeconds = pcNow;
    pcWholeSeconds.millisecond = 0;
    m_clockOffsetSeconds = 0;
    // The offset is in whole seconds, PC minus instrument, and stays 0 when the instrument's time
    // is invalid.
    if (rd::IsValidCalendarTime(instrument))
        m_clockOffsetSeconds =
            std::llround((rd::ToDayCount(pcWholeSeconds) - rd::ToDayCount(instrument)) * 86400.0);
    const std::uint32_t baud = BaudRate() == 0 ? 9600 : BaudRate();
    // The reply's 8 bytes took 80 bit times; 0.412 ms is the instrument's own delay.
    double phase = pcNow.millisecond * 0.001 - 0.000412 - 80.0 / baud;
    if (phase < 0) {
        phase += 1.0;
        m_clockOffsetSeconds -= 1;
    }
    m_secondPhase = phase;
    instrumentTime = instrument;
    return 1;
}

int CPdComm::SetClock(const rd::CalendarTime& time) {
    TransactionScope scope(*this);
    ClearLastMessage();
    if (!CommandOrRetrieval(m_state))
        return FailCommand(" (SetClock)", kNotInCommandMode, rd::msg::kNotInCommandMode);
    // Nothing is sent for a date the clock would keep in another century.
    if (rd::IsValidCalendarTime(time) && !rd::BcdClockCanHold(time))
        return FailCommand(" (SetClock)", std::string("\r") + rd::kClockYearRangeText,
                           rd::msg::kCommandFailed);
    const double pcFraction = (m_localClock ? m_localClock() : rd::LocalNow()).millisecond * 0.001;
    // m_secondPhase comes from the last GetClock. Until one runs, it holds whatever the member
    // started with.
    const double phase = m_secondPhase;
    // The instrument takes the new time at its next whole second: move the
    // time on by what will have passed when it does.
    int addSeconds = 0;
    // Example: phase 0.8 with the PC at 0.6 gives 1, and at 0.9 gives 2. Phase 0.3 with the PC at
    // 0.7 gives 1, and at 0.1 gives 0.
    if (phase >= 0.5)
        addSeconds = phase > pcFraction ? 1 : 2;
    else
        addSeconds = phase <= pcFraction ? 1 : 0;
    const rd::BcdClock clock = rd::EncodeBcdClock(AddSeconds(time, addSeconds));

    ReaderPause pause(*this);
    PurgeInput();
    if (!WriteCommandBlock(rd::CommandWord('S', 'C'), clock))
        return FailCommand(" (SetClock)", "", rd::msg::kCommandFailed);
    // The acknowledgement is read only after two seconds.
    rd::SleepMs(2000);
    const bool ok = ReadAck();
    PurgeInput();
    if (!ok)
        return FailCommand(" (SetClock)", kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    return 1;
}

int CPdComm::GetBattery() {
    TransactionScope scope(*this);
    ClearLastMessage();
    if (!CommandOrRetrieval(m_state))
        return FailCommand(" (GetBattery)", kNotInCommandMode, rd::msg::kNotInCommandMode);
    std::uint16_t millivolts = 0;
    if (!SendCommandReadWord(rd::CommandWord('B', 'V'), m_ackWaitMs, millivolts))
        return FailCommand(" (GetBattery)", kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    // The reply word is returned as is, so 0 to 65535 millivolts.
    return millivolts;
}

int CPdComm::GetMeasTimeLeft() {
    TransactionScope scope(*this);
    ClearLastMessage();
    if (m_state != kStateMeasuring)
        return FailCommand(" (GetMeasTimeLeft)", kNotInMeasurementMode,
                           rd::msg::kNotInMeasurementMode);
    ReaderPause pause(*this);
    NulWake();
    std::uint16_t seconds = 0;
    // The instrument is woken with NulWake first. The extra second allows for a measuring
    // instrument.
    if (!SendCommandReadWord(rd::CommandLetter('A'), m_ackWaitMs + 1000, seconds))
        return FailCommand(" (GetMeasTimeLeft)", kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    // The word is read as signed, so 0xFFFF comes back as -1.
    return static_cast<std::int16_t>(seconds);
}

int CPdComm::GetTimeToMeas() {
    TransactionScope scope(*this);
    ClearLastMessage();
    std::uint16_t command = 0;
    if (m_state == kStateMeasuring)
        command = rd::CommandLetter('M');
    else if (m_state == kStateDataRetrieval)
        command = rd::CommandWord('M', 'M');
    else
        return FailCommand(" (GetTimeToMeas)", kNotInMeasurementMode,
                           rd::msg::kNotInMeasurementMode);
    ReaderPause pause(*this);
    if (m_state == kStateMeasuring)
        NulWake();
    std::uint16_t seconds = 0;
    if (!SendCommandReadWord(command, m_ackWaitMs + 1000, seconds))
        return FailCommand(" (GetTimeToMeas)", kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    return static_cast<std::int16_t>(seconds);
}

// Several rates share a pair, for example 14400 and 19200. Any rate not listed, 9600 among them,
// gets '5','5'.
std::array<char, 2> CPdComm::BaudRateDigits(std::uint32_t baud) {
    switch (baud) {
    case 110:
    case 300:
        return {'0', '0'};
    case 600:
        return {'1', '1'};
    case 1200:
        return {'2', '2'};
    case 2400:
        return {'3', '3'};
    case 4800:
        return {'4', '4'};
    case 14400:
    case 19200:
        return {'6', '6'};
    case 38400:
        return {'7', '7'};
    case 56000:
    case 57600:
        return {'8', '8'};
    case 115200:
    case 128000:
    case 256000:
        return {'9', '9'};
    case 600000:
        return {'1', '0'};
    case 1200000:
        return {'1', '2'};
    default:
        return {'5', '5'};
    }
}

int CPdComm::SetInstrumentBaudRate(std::uint32_t baud, bool restart) {
    TransactionScope scope(*this);
    ClearLastMessage();
    const std::array<char, 2> digits = BaudRateDigits(baud);
    // The pause before BR and the second after it come before the PC's port follows the new rate.
    rd::SleepMs(200);
    if (!SendCommand(true, m_ackWaitMs,
                     {rd::CommandWord('B', 'R'), rd::CommandWord(digits[0], digits[1])}))
        return FailCommand(" (SetInstrumentBaudRate)", "", rd::msg::kCommandFailed);
    rd::SleepMs(1000);
    if (!SetBaudRate(baud)) {
        SetLastMessage("Could not configure port.", rd::msg::kCouldNotConfigurePort);
        ShowLastMessage();
        return 0;
    }
    // Without restart, as in the upgrade, only the rate changes.
    if (!restart)
        return 1;
    if (!m_codes.rateProbe) {
        SetLastMessage(std::string("Command failed! (SetInstrumentBaudRate)") +
                           rd::UnusableCodeReason(rd::InstrumentCodes::kRateProbeKey),
                       rd::msg::kCommandFailed);
        ShowLastMessage();
        return 0;
    }
    const auto& code = *m_codes.rateProbe;
    // The 6-byte probe code goes out as three little-endian words. If it is acknowledged, the
    // instrument is already answering at the new rate.
    const std::uint16_t probe[3] = {static_cast<std::uint16_t>(code[0] | (code[1] << 8)),
                                    static_cast<std::uint16_t>(code[2] | (code[3] << 8)),
                                    static_cast<std::uint16_t>(code[4] | (code[5] << 8))};
    if (SendCommand(true, m_ackWaitMs, probe))
        return 1;
    CountRetry();
    // If the probe gets no acknowledgement, ST is sent and command mode is entered again.
    if (!SendWithAck(rd::CommandWord('S', 'T'), m_ackWaitMs + 2000)) {
        SetLastMessage("Unable to enter data acquisition mode!",
                       rd::msg::kUnableToEnterDataAcquisition);
        ShowLastMessage();
        return 0;
    }
    return SetCommandMode();
}

int CPdComm::Continue() {
    TransactionScope scope(*this);
    // The last message is not cleared here, so a failure shows whatever SendWithAck left.
    if (!SendWithAck(rd::CommandWord('C', 'O'), m_ackWaitMs)) {
        ShowLastMessage();
        return 0;
    }
    return 1;
}

int CPdComm::Format() {
    TransactionScope scope(*this);
    ClearLastMessage();
    if (!CommandOrRetrieval(m_state))
        return FailCommand(" (Format)", kNotInCommandMode, rd::msg::kNotInCommandMode);
    if (!m_codes.format)
        return FailCommand(" (Format)", rd::UnusableCodeReason(rd::InstrumentCodes::kFormatKey),
                           rd::msg::kCommandFailed);
    const auto& code = *m_codes.format;
    const std::uint16_t words[3] = {rd::CommandWord('F', 'O'),
                                    static_cast<std::uint16_t>(code[0] | (code[1] << 8)),
                                    static_cast<std::uint16_t>(code[2] | (code[3] << 8))};
    // Formatting gets 20 s more than the usual acknowledgement wait.
    if (!SendCommand(true, m_ackWaitMs + 20000, words))
        return FailCommand(" (Format)", "", rd::msg::kCommandFailed);
    return 1;
}

// ---- Starting and stopping a measurement ------------------------------------

int CPdComm::SendStartCommand(int mode, std::uint16_t address, std::uint16_t flag) {
    const std::uint32_t waitMs = m_ackWaitMs + 2000;
    switch (mode) {
    case kStartCompassCal:
        return SendCommand(false, waitMs, {rd::CommandWord('S', 'S')});
    case kStartOnlineSecond:
        return SendCommand(true, waitMs, {rd::CommandWord('S', 'R')});
    case kStartDeployment:
        return SendCommand(true, waitMs, {rd::CommandWord('S', 'D')});
    case kStartSA:
        return SendCommand(true, waitMs, {rd::CommandWord('S', 'A')});
    case kStartTest:
        return SendCommand(true, waitMs, {rd::CommandWord('D', 'D')});
    // Mode 6 sends the same AA command as kStartRangeCheck.
    case 6:
    case kStartRangeCheck:
        return SendCommand(true, waitMs, {rd::CommandWord('A', 'A')});
    case kStartLevelCheck:
        return SendCommand(true, waitMs, {rd::CommandWord('C', 'S')});
    case kStartSdi12:
        return SendCommand(true, waitMs, {rd::CommandWord('D', 'I'), address, flag});
    case kStartAD:
        return SendCommand(true, waitMs, {rd::CommandWord('A', 'D')});
    case kStartModbus:
        return SendCommand(true, waitMs, {rd::CommandWord('M', 'O'), address});
    // Attaching sends nothing and reports success. Modes not listed send ST.
    case kStartAttach:
        return 1;
    default:
        return SendCommand(true, waitMs, {rd::CommandWord('S', 'T')});
    }
}

int CPdComm::StartMeasurement(int mode, std::uint16_t address, std::uint16_t flag) {
    return StartStream(mode, address, flag);
}

int CPdComm::StopMeasurement(bool closeRecordFiles) {
    TransactionScope scope(*this);
    // The wait cursor stays up until this function returns, on every path.
    std::unique_ptr<CUiHost::WaitCursor> cursor;
    if (m_owner)
        cursor = std::make_unique<CUiHost::WaitCursor>(*m_owner);
    // The choice is stored before StopStream runs.
    m_closeFilesOnStop = closeRecordFiles;
    if (!StopStream()) {
        ShowLastMessage();
        return 0;
    }
    if (!SetCommandMode())
        return 0;
    // The compass calibration flag is cleared only once command mode is back.
    m_compassCal = false;
    return 1;
}
