// The instrument's command interpreter: bytes are collected until they form
// one of the commands of the table below (letters, then a fixed payload), and
// the command runs when the state allows it. A measuring instrument listens
// only for the wake, the state query and its two one-letter queries; in every
// other state an unknown command is answered NAK NAK.

#include "CSimInstrument.h"

#include "CSimRecorder.h"
#include "config/BcdClock.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace rd::sim;

namespace {

constexpr unsigned Mask(int state) {
    return 1u << static_cast<unsigned>(state);
}
constexpr unsigned kAnyState = Mask(kStateBootLoader) | Mask(kStateMeasuring) |
                               Mask(kStateCommand) | Mask(3) | Mask(kStateDataRetrieval) |
                               Mask(kStateInterrupted);
constexpr unsigned kAwake = kAnyState & ~Mask(kStateMeasuring);
constexpr unsigned kCommandOrRetrieval = Mask(kStateCommand) | Mask(kStateDataRetrieval);
constexpr unsigned kCommandOnly = Mask(kStateCommand);

// Bytes of an unfinished command are dropped after this much silence.
constexpr auto kCommandGap = std::chrono::milliseconds(1000);

// Start commands and the payload bytes that follow them.
constexpr std::size_t kSdi12StartPayload = 4; // address word, option flag word
constexpr std::size_t kModbusStartPayload = 2;

// The line rates behind the two digits of BR (the two digits are equal).
std::uint32_t BaudOfRateDigits(std::uint8_t first, std::uint8_t second) {
    if (first != second || first < '0' || first > '9')
        return 0;
    static constexpr std::array<std::uint32_t, 10> kRates = {300,  600,   1200,  2400,  4800,
                                                             9600, 19200, 38400, 57600, 115200};
    return kRates[static_cast<std::size_t>(first - '0')];
}

} // namespace

struct CSimInstrument::CommandEntry {
    const char* letters;
    std::size_t payloadBytes;
    unsigned states;
    void (CSimInstrument::*handler)(std::span<const std::uint8_t>);
    // Start commands: whether the instrument streams its records on-line.
    bool streamsOnline = false;

    std::size_t LetterCount() const { return std::strlen(letters); }
};

const CSimInstrument::CommandEntry*
CSimInstrument::FindCommand(std::span<const std::uint8_t> prefix, bool& isPrefix) const {
    static const CommandEntry kCommands[] = {
        {"II", 0, kAnyState, &CSimInstrument::OnGetState},
        {kWakeCode, 0, kAnyState, &CSimInstrument::OnSoftWake},
        {kRateProbe, 0, kAnyState, &CSimInstrument::OnRateProbe},
        {"A", 0, Mask(kStateMeasuring), &CSimInstrument::OnMeasTimeLeft},
        {"M", 0, Mask(kStateMeasuring), &CSimInstrument::OnTimeToMeas},
        {"MM", 0, Mask(kStateDataRetrieval), &CSimInstrument::OnTimeToMeas},
        {"ID", 0, kAwake, &CSimInstrument::OnGetId},
        {"RC", 0, kCommandOrRetrieval, &CSimInstrument::OnReadClock},
        {"SC", rd::kBcdClockBytes, kCommandOrRetrieval, &CSimInstrument::OnSetClock},
        {"BV", 0, kCommandOrRetrieval, &CSimInstrument::OnBattery},
        {"GC", 0, kCommandOnly, &CSimInstrument::OnReadUserConfig},
        {"GH", 0, kCommandOnly, &CSimInstrument::OnReadHeadConfig},
        {"GP", 0, kCommandOnly | Mask(kStateBootLoader), &CSimInstrument::OnReadHardwareConfig},
        {"GD", 0, kCommandOnly, &CSimInstrument::OnReadDischargeConfig},
        {"GA", 0, kCommandOnly, &CSimInstrument::OnReadAllConfig},
        {"CC", rd::kUserConfigBytes, kCommandOnly, &CSimInstrument::OnWriteUserConfig},
        {"HC", rd::kHeadConfigBytes, kCommandOnly, &CSimInstrument::OnWriteHeadConfig},
        {"CD", rd::kDischargeConfigBytes, kCommandOnly, &CSimInstrument::OnWriteDischargeConfig},
        {"BR", 2, kAwake, &CSimInstrument::OnSetBaudRate},
        {"CO", 0, kAwake, &CSimInstrument::OnContinue},
        {"MC", 0, kAwake, &CSimInstrument::OnModeCommand},
        {"RM", 0, kAwake, &CSimInstrument::OnRetrievalMode},
        // Start commands: on-line collection and checks stream their records,
        // a recorder deployment and the SDI-12 / Modbus modes do not.
        {"SS", 0, kCommandOnly, &CSimInstrument::OnStart, true},
        {"ST", 0, kCommandOnly, &CSimInstrument::OnStart, true},
        {"SR", 0, kCommandOnly, &CSimInstrument::OnStart, true},
        {"SD", 0, kCommandOnly, &CSimInstrument::OnStart, false},
        {"SA", 0, kCommandOnly, &CSimInstrument::OnStart, true},
        {"DD", 0, kCommandOnly, &CSimInstrument::OnStart, true},
        {"AA", 0, kCommandOnly, &CSimInstrument::OnStart, true},
        {"CS", 0, kCommandOnly, &CSimInstrument::OnStart, true},
        {"AD", 0, kCommandOnly, &CSimInstrument::OnStart, true},
        {"DI", kSdi12StartPayload, kCommandOnly, &CSimInstrument::OnStart, false},
        {"MO", kModbusStartPayload, kCommandOnly, &CSimInstrument::OnStart, false},
        // Recorder commands; CSimRecorder answers them.
        {"RF", 0, kCommandOrRetrieval, &CSimInstrument::OnRecorderCommand},
        {"FC", 2, kCommandOrRetrieval, &CSimInstrument::OnRecorderCommand},
        {"DC", 8, kCommandOrRetrieval, &CSimInstrument::OnRecorderCommand},
        {"RD", 8, kCommandOrRetrieval, &CSimInstrument::OnRecorderCommand},
        {"FO", 4, kCommandOrRetrieval, &CSimInstrument::OnRecorderCommand},
        // Boot loader (CSimBootLoader.cpp).
        {"BL", 4, kCommandOnly, &CSimInstrument::OnBootLower},
        {"BU", 4, Mask(kStateBootLoader), &CSimInstrument::OnBootUpper},
        {"CR", 0, Mask(kStateBootLoader), &CSimInstrument::OnBootCrc},
        {"UG", 0, Mask(kStateBootLoader), &CSimInstrument::OnUpgrade},
        {"FW", 0, Mask(kStateBootLoader), &CSimInstrument::OnReadFirmware},
    };
    isPrefix = false;
    const CommandEntry* match = nullptr;
    for (const auto& entry : kCommands) {
        const std::size_t letters = entry.LetterCount();
        if (!(entry.states & Mask(m_state)))
            continue;
        const std::size_t compared = std::min(letters, prefix.size());
        if (std::memcmp(entry.letters, prefix.data(), compared) != 0)
            continue;
        if (prefix.size() >= letters)
            match = &entry;
        else
            isPrefix = true;
    }
    return match;
}

void CSimInstrument::OnInputByte(std::uint8_t byte, Clock::time_point now) {
    if (m_boot.receiving) { // image bytes that came with the UG command
        m_boot.incoming.push_back(byte);
        m_boot.lastInputAt = now;
        m_boot.inputFreeAt = std::max(m_boot.inputFreeAt, now) + ScaledSeconds(10.0 / m_baudRate);
        return;
    }
    if (m_pendingEntry != nullptr) {
        m_command.push_back(byte);
        if (m_command.size() == m_pendingEntry->LetterCount() + m_pendingEntry->payloadBytes) {
            const CommandEntry& entry = *m_pendingEntry;
            const std::vector<std::uint8_t> command = std::move(m_command);
            m_command.clear();
            m_pendingEntry = nullptr;
            Execute(entry, std::span(command).subspan(entry.LetterCount()));
        }
        m_commandDeadline = now + kCommandGap;
        return;
    }
    if (m_command.empty()) {
        // Two NULs wake a sleeping command interpreter; '@' fills the line
        // ahead of the wake code.
        if (byte == 0x00) {
            if (++m_nulCount == 2) {
                m_nulCount = 0;
                m_currentCommand = "NUL";
                ++m_stats.commandsHandled;
                ReplyAck();
            }
            return;
        }
        m_nulCount = 0;
        if (byte == '@')
            return;
    }
    m_command.push_back(byte);
    m_commandDeadline = now + kCommandGap;
    bool isPrefix = false;
    const CommandEntry* entry = FindCommand(m_command, isPrefix);
    // A longer command of the same letters wins while it can still come
    // ("M" and "MM" are never both allowed in one state).
    if (entry != nullptr && !isPrefix) {
        if (entry->payloadBytes == 0) {
            m_command.clear();
            Execute(*entry, {});
        } else {
            m_pendingEntry = entry;
        }
        return;
    }
    if (isPrefix)
        return;
    // Nothing starts like this.
    const bool wasCommand = m_command.size() >= 2;
    m_command.clear();
    if (!wasCommand)
        return; // a stray byte
    ++m_stats.unknownCommands;
    if (m_state != kStateMeasuring) {
        m_currentCommand.clear();
        ReplyNak();
    }
}

void CSimInstrument::DropPartialCommand() {
    m_command.clear();
    m_pendingEntry = nullptr;
    m_nulCount = 0;
}

bool CSimInstrument::FaultApplies(FaultKind kind, const std::string& command) const {
    return std::any_of(m_faults.begin(), m_faults.end(), [&](const Fault& fault) {
        return fault.kind == kind && (fault.command.empty() || fault.command == command);
    });
}

void CSimInstrument::Execute(const CommandEntry& entry, std::span<const std::uint8_t> payload) {
    m_currentCommand = entry.letters;
    m_currentEntry = &entry;
    m_stats.lastCommand = entry.letters;
    ++m_stats.commandsHandled;
    if (FaultApplies(FaultKind::Silent, m_currentCommand) && !m_currentCommand.empty())
        m_silenced = true;
    if (m_silenced)
        return;
    if (FaultApplies(FaultKind::Nak, m_currentCommand)) {
        ReplyNak();
        return;
    }
    (this->*entry.handler)(payload);
    m_changed.notify_all();
}

void CSimInstrument::Reply(std::vector<std::uint8_t> body, std::function<void()> afterSent,
                           Clock::time_point notBefore) {
    if (!FaultApplies(FaultKind::DropAck, m_currentCommand)) {
        body.push_back(kAck);
        body.push_back(kAck);
    }
    Queue(std::move(body), std::move(afterSent), false, notBefore);
}

void CSimInstrument::ReplyNak() {
    Queue({kNak, kNak});
}

void CSimInstrument::ReplyWord(std::uint16_t value) {
    std::vector<std::uint8_t> body(2);
    rd::StoreU16(body.data(), value);
    Reply(std::move(body));
}

// ---- Handlers -------------------------------------------------------------

void CSimInstrument::OnNulWake(std::span<const std::uint8_t>) {
    ReplyAck();
}

void CSimInstrument::OnGetState(std::span<const std::uint8_t>) {
    ReplyWord(static_cast<std::uint16_t>(m_state));
}

void CSimInstrument::OnSoftWake(std::span<const std::uint8_t>) {
    ++m_stats.wakes;
    WakeIntoBootLoader();
    if (m_state == kStateMeasuring)
        EnterState(kStateInterrupted);
    std::string text;
    switch (m_state) {
    case kStateInterrupted:
        text = "\r\nConfirm: measurement interrupted. MC command mode, RM data retrieval mode.\r\n";
        break;
    case kStateBootLoader:
        text = "\r\nConfirm: firmware upgrade mode\r\n";
        break;
    case kStateDataRetrieval:
        text = "\r\nConfirm: data retrieval mode\r\n";
        break;
    default:
        text = "\r\nConfirm: command mode\r\n";
        break;
    }
    Reply(std::vector<std::uint8_t>(text.begin(), text.end()));
}

void CSimInstrument::OnGetId(std::span<const std::uint8_t>) {
    const std::string text = "QRV " + std::to_string(m_config.GetHeadFrequencyKHz() / 1000) +
                             " MHz " + m_config.GetSerialNumber() + " Firmware " +
                             m_config.GetFirmwareVersion() + " (simulated)\r\n";
    Reply(std::vector<std::uint8_t>(text.begin(), text.end()));
}

void CSimInstrument::OnReadClock(std::span<const std::uint8_t>) {
    // The instrument answers on the tick of its next second, so the PC can
    // tell the phase of the instrument's second from the arrival time.
    Clock::time_point tick;
    std::vector<std::uint8_t> clock = ClockBytesAtNextTick(tick);
    Reply(std::move(clock), {}, tick);
}

void CSimInstrument::OnSetClock(std::span<const std::uint8_t> payload) {
    const auto dayCount = rd::BcdClockToDayCount(payload);
    if (!dayCount) {
        ReplyNak();
        return;
    }
    // Like a real-time clock chip, the instrument keeps the phase of its
    // second: the new time is loaded at the next tick of its seconds.
    const double pcSeconds = rd::ToDayCount(rd::LocalNow()) * 86400.0;
    const double instrumentSeconds = pcSeconds + m_clockOffsetSeconds;
    const double nextTickPcSeconds =
        pcSeconds + (std::floor(instrumentSeconds) + 1.0 - instrumentSeconds);
    m_clockOffsetSeconds = std::round(*dayCount * 86400.0) - nextTickPcSeconds;
    ReplyAck();
}

void CSimInstrument::OnBattery(std::span<const std::uint8_t>) {
    ReplyWord(BatteryMillivoltsLocked());
}

void CSimInstrument::OnMeasTimeLeft(std::span<const std::uint8_t>) {
    // The measurement runs over the averaging interval that ends at the next
    // record.
    const int toEnd = SecondsToNextMeasurementEnd(Clock::now());
    const int averaging = static_cast<int>(AveragingIntervalSeconds());
    ReplyWord(static_cast<std::uint16_t>(toEnd <= averaging ? toEnd : 0));
}

void CSimInstrument::OnTimeToMeas(std::span<const std::uint8_t>) {
    if (m_state != kStateMeasuring) {
        ReplyWord(0);
        return;
    }
    const int toEnd = SecondsToNextMeasurementEnd(Clock::now());
    const int averaging = static_cast<int>(AveragingIntervalSeconds());
    ReplyWord(static_cast<std::uint16_t>(std::max(0, toEnd - averaging)));
}

namespace {
std::vector<std::uint8_t> Concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    std::vector<std::uint8_t> bytes;
    for (const auto& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}
} // namespace

void CSimInstrument::OnReadUserConfig(std::span<const std::uint8_t>) {
    Reply(Concat({m_config.FinaliseUserConfig()}));
}

void CSimInstrument::OnReadHeadConfig(std::span<const std::uint8_t>) {
    Reply(Concat({m_config.FinaliseHeadConfig()}));
}

void CSimInstrument::OnReadHardwareConfig(std::span<const std::uint8_t>) {
    std::vector<std::uint8_t> block = Concat({m_config.FinaliseHardwareConfig()});
    if (m_state == kStateBootLoader) {
        // The boot loader reports the same block under its own id.
        block[rd::kFrameIdOffset] = rd::kHardwareConfigAltId;
        rd::SealFrame(block);
    }
    Reply(std::move(block));
}

void CSimInstrument::OnReadDischargeConfig(std::span<const std::uint8_t>) {
    Reply(Concat({m_config.FinaliseDischargeConfig()}));
}

void CSimInstrument::OnReadAllConfig(std::span<const std::uint8_t>) {
    std::vector<std::uint8_t> bytes =
        Concat({m_config.FinaliseHardwareConfig(), m_config.FinaliseHeadConfig(),
                m_config.FinaliseUserConfig()});
    // The production and discharge blocks follow only when the instrument
    // has a production block.
    if (m_config.HasVyrProdConfig()) {
        const auto extension =
            Concat({m_config.FinaliseVyrProdConfig(), m_config.FinaliseDischargeConfig()});
        bytes.insert(bytes.end(), extension.begin(), extension.end());
    }
    Reply(std::move(bytes));
}

void CSimInstrument::OnWriteUserConfig(std::span<const std::uint8_t> payload) {
    if (!m_config.LoadUserConfig(payload)) {
        ReplyNak();
        return;
    }
    ReplyAck();
}

void CSimInstrument::OnWriteHeadConfig(std::span<const std::uint8_t> payload) {
    if (!m_config.LoadHeadConfig(payload)) {
        ReplyNak();
        return;
    }
    // A new head may carry another recorder layout: the recorder is formatted
    // by the PC afterwards, nothing to do here.
    ReplyAck();
}

void CSimInstrument::OnWriteDischargeConfig(std::span<const std::uint8_t> payload) {
    if (!m_config.LoadDischargeConfig(payload)) {
        ReplyNak();
        return;
    }
    ReplyAck();
}

void CSimInstrument::OnSetBaudRate(std::span<const std::uint8_t> payload) {
    const std::uint32_t baud = BaudOfRateDigits(payload[0], payload[1]);
    if (baud == 0) {
        ReplyNak();
        return;
    }
    // The acknowledgement still goes out at the old rate; the new rate holds
    // from the byte after it.
    ReplyAck([this, baud] {
        m_baudRate = baud;
        m_stats.rateChanges.push_back(baud);
    });
}

void CSimInstrument::OnRateProbe(std::span<const std::uint8_t>) {
    ReplyAck();
}

void CSimInstrument::OnContinue(std::span<const std::uint8_t>) {
    // A measurement broken into for data retrieval (or sleeping between
    // measurements) carries on where its schedule stands.
    const bool interrupted = m_state == kStateDataRetrieval || m_state == kStateInterrupted;
    if (interrupted && m_measurementStart != Clock::time_point{}) {
        const auto now = Clock::now();
        const auto interval = ScaledSeconds(MeasurementIntervalSeconds());
        while (m_nextMeasurement <= now && interval.count() > 0)
            m_nextMeasurement += interval;
        m_state = kStateMeasuring;
        m_streamOnline = m_resumeStreamOnline;
        m_changed.notify_all();
    }
    ReplyAck();
}

void CSimInstrument::OnModeCommand(std::span<const std::uint8_t>) {
    EnterState(kStateCommand);
    ReplyAck();
}

void CSimInstrument::OnRetrievalMode(std::span<const std::uint8_t>) {
    EnterState(kStateDataRetrieval);
    ReplyAck();
}

void CSimInstrument::OnStart(std::span<const std::uint8_t>) {
    const bool online = m_currentEntry != nullptr && m_currentEntry->streamsOnline;
    m_startCommand = m_currentCommand;
    // A recorder deployment stores its measurements in a new file named
    // after the deployment; other starts store nothing.
    if (m_currentCommand == "SD")
        m_recorder->BeginFile(m_config.GetDeploymentName(), CSimRecorder::ConfigOf(m_config));
    else
        m_recorder->EndFile();
    ReplyAck();
    StartMeasuring(online, Clock::now());
    if (m_currentCommand == "SD")
        ScheduleDeploymentStart(Clock::now());
}

void CSimInstrument::OnRecorderCommand(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> reply;
    if (!m_recorder->Handle(m_currentCommand, payload, reply)) {
        ReplyNak();
        return;
    }
    // The recorder's reply carries its own acknowledgements where the
    // command has more than one; the closing ACK ACK is added here.
    Reply(std::move(reply));
}
