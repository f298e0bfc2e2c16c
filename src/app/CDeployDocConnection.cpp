// CDeployDoc: connecting to the instrument and leaving it again, the checks
// made on connection, line-rate changes around fast transfers, the status
// panes, configuration preparation before a write, and the modem schedule.

#include "app/CDeployDoc.h"

#include <algorithm>
#include <cctype>

namespace rd {

// Checks the length first, then compares each character case-insensitively with kNoDial. A number
// of any other length never matches.
bool IsNoDialNumber(const std::string& number) {
    static constexpr char kNoDial[] = "qonz";
    if (number.size() != sizeof kNoDial - 1)
        return false;
    for (std::size_t i = 0; i < number.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(number[i])) != kNoDial[i])
            return false;
    return true;
}

// A pure decision with no side effects; the caller applies the action. In order of priority: a
// pending auto-start posts a start; on the first tick nothing happens until the local minute
// equals the start minute; after that a download is due once the interval has elapsed since the
// base time.
ModemScheduleAction ModemScheduleTick(const ModemScheduleInput& in) {
    ModemScheduleAction action;
    if (in.autoStartSwitch && !in.autoStartDone) {
        action.kind = in.startWithRecorder ? ModemScheduleAction::PostStartWithRecorder
                                           : ModemScheduleAction::PostStartDataCollection;
        return action;
    }
    if (in.firstTick) {
        // The first download waits for the minute of the hour it is set to.
        if (in.localMinute == in.startTimeMinute) {
            // With dialling off, the first tick still sets the base time and clears the first-tick
            // flag. Only the download is skipped.
            action.kind =
                in.noDialling ? ModemScheduleAction::None : ModemScheduleAction::StartDownload;
            action.newBaseSeconds = in.nowSeconds;
            action.clearFirstTick = true;
        }
        return action;
    }
    // Widened before multiplying. Example: 30 minutes gives 1800 s, so with base 1000 and now 2800
    // the download is due.
    const std::int64_t intervalSeconds = static_cast<std::int64_t>(in.intervalMinutes) * 60;
    if (in.nowSeconds - in.baseSeconds >= intervalSeconds) {
        action.setDownloadDue = true;
        if (!in.noDialling) {
            action.kind = ModemScheduleAction::StartDownload;
            action.newBaseSeconds = in.nowSeconds; // taken when the download starts
        } else {
            action.kind = ModemScheduleAction::DownloadDueNoDial;
            // With dialling off and the modem not ready, the base time stays put. The download
            // therefore reports due again on every tick until the modem is ready.
            if (in.modemReady)
                action.newBaseSeconds = in.nowSeconds;
        }
    }
    return action;
}

} // namespace rd

namespace {

constexpr const char* kWarningOtherVersionText =
    "Warning!\r\rThe instrument has been configured with\ra different software version.";
constexpr const char* kUnableToLoadSettingsText =
    "Unable to load deployment settings.\r\rThe instrument has been configured with\ra "
    "different software version.\r\rUsing default settings.";
// A stored version word of this value only warns.
constexpr std::uint16_t kLenientVersionWord = 100;
// Used in ChangeLineRate: a requested restart is dropped for rates above this value.
constexpr std::uint32_t kHighestRestartRate = 115200;

} // namespace

// A failed connection returns 0 without disconnecting; the callers disconnect. The no-compass flag
// is reset here, so PrepareConfiguration suppresses that refusal once per connection.
int CDeployDoc::ConnectInstrument(bool checkCompatibility, bool readConfiguration) {
    CPdComm& link = *m_link;
    link.SetExpert(m_env.cmdLine.expert ? 1 : 0);
    if (!link.Connect(readConfiguration))
        return 0; // the link has shown its message
    m_noCompassReported = false;

    const CPdConf& conf = link.Conf();
    // Checked only when the instrument answered in command state; production mode skips the check.
    if (checkCompatibility && link.State() == CPdComm::kStateCommand && !conf.IsSupportedFamily() &&
        !m_env.cmdLine.production) {
        m_host.Message("The " + m_env.programName +
                           " program is not compatible with this instrument." +
                           "\r\rPlease quit the application.",
                       rd::UiIcon::Error);
        return 0;
    }
    m_host.SetPaneText(rd::kPaneConnection, rd::kConnectedText);
    ShowLineRate(static_cast<std::uint32_t>(std::max(0, m_settings.baudRate)));

    // A head that reported no beams, or a configuration not read on this
    // connection, leaves the plan as it is.
    const int headBeams = readConfiguration && conf.HasHeadConfig() ? conf.GetHeadBeamCount() : 0;
    // Outside production mode the plan's beam count is capped at the head's. Example: plan 4, head
    // 3 gives 3 beams.
    if (headBeams > 0) {
        m_plan.headBeamCount = static_cast<std::int16_t>(headBeams);
        if (!m_env.cmdLine.production)
            m_plan.numberOfBeams =
                static_cast<std::int16_t>(std::min<int>(m_plan.numberOfBeams, headBeams));
    }
    return 1;
}

// Returns 1 with the instrument in command mode and its configuration read. Most failures
// disconnect and show a message. If the user declines to stop a measuring instrument, it returns 0
// still connected and silent.
int CDeployDoc::ConnectForCommand(bool checkCompatibility) {
    CPdComm& link = *m_link;
    if (!ConnectInstrument(checkCompatibility)) {
        DisconnectInstrument();
        m_host.Message(rd::kUnableToConnectText, rd::UiIcon::Error);
        return 0;
    }
    int state = link.State();
    // The state is queried again only when the connect did not already report command mode.
    if (state != CPdComm::kStateCommand)
        state = link.QueryState();

    if (state == CPdComm::kStateBootLoader) {
        DisconnectInstrument();
        m_host.Message(rd::kFirmwareNotCompletedText, rd::UiIcon::Error);
        return 0;
    }
    // After an automatic start (m_autoStartDone) no question is asked, and the instrument is
    // stopped at once.
    if ((state == CPdComm::kStateMeasuring || state == CPdComm::kStateInterrupted) &&
        !m_autoStartDone && !m_host.AskYesNo(rd::kCollectingStopQuestionText))
        return 0; // left as it is: the instrument keeps measuring

    // Switching to command mode requires reading the configuration again. Here the cell count is
    // taken and the beams are capped even in production mode, unlike ConnectInstrument.
    if (state != CPdComm::kStateCommand) {
        if (!link.SetCommandMode()) {
            DisconnectInstrument();
            m_host.Message(rd::kUnableToEnterCommandModeText, rd::UiIcon::Error);
            return 0;
        }
        if (!link.ReadAllConfig()) {
            // Nothing can be done in command mode once the line is closed:
            // the command ends here instead of working on a closed port.
            DisconnectInstrument();
            m_host.Message(rd::kUnableToReadConfigurationText, rd::UiIcon::Error);
            return 0;
        }
        const CPdConf& conf = link.Conf();
        m_plan.numberOfCells = static_cast<std::int16_t>(conf.GetCellCount());
        const int headBeams = conf.GetHeadBeamCount();
        if (headBeams > 0) {
            m_plan.numberOfBeams =
                static_cast<std::int16_t>(std::min<int>(m_plan.numberOfBeams, headBeams));
            m_plan.headBeamCount = static_cast<std::int16_t>(headBeams);
        }
    }
    return 1;
}

void CDeployDoc::DisconnectInstrument() {
    m_host.SetPaneText(rd::kPaneConnection, rd::kDisconnectedText);
    m_link->Disconnect();
}

// With keepLineRate set, it returns 1 without changing anything, so callers take the unchanged
// rate as success.
int CDeployDoc::ChangeLineRate(std::uint32_t baud, bool restart) {
    if (m_env.cmdLine.keepLineRate)
        return 1;
    ShowLineRate(baud);
    // Example: 230400 is set with restart false even when restart was asked for.
    return m_link->SetInstrumentBaudRate(baud, baud <= kHighestRestartRate ? restart : false);
}

void CDeployDoc::ShowLineRate(std::uint32_t baud) {
    m_host.SetPaneText(rd::kPanePort, rd::PortPaneText(m_settings.serialPort, baud));
}

// If the instrument cannot be switched back, only the PC side of the link is set to the configured
// and nominal rates. The pane shows the configured rate in either case.
void CDeployDoc::RestoreLineRate() {
    const auto baud = static_cast<std::uint32_t>(std::max(0, m_settings.baudRate));
    if (!ChangeLineRate(baud, true)) {
        m_link->SetBaudRate(baud);
        m_link->SetNominalBaudRate(
            static_cast<std::uint32_t>(std::max(0, m_settings.nominalBaudRate)));
    }
    ShowLineRate(baud);
}

int CDeployDoc::PrepareConfiguration() {
    CPdComm& link = *m_link;
    ApplyModemSettings();

    // The ENU refusal is told once per connection; the frequency refusal
    // every time.
    const bool reportsNoCompass =
        link.ConfigurationRead() && m_plan.coordinateSystem == 0 && !link.Conf().HasCompass();
    const int showMessages = link.ShowMessages();
    // Messages are turned off only around ApplyPlan and restored right after, even when it fails.
    if (reportsNoCompass && m_noCompassReported)
        link.SetShowMessages(0);
    // Truncated to whole kilohertz: 614400.0 Hz gives 614.
    const int plannedKHz = static_cast<int>(m_plan.frequencyHz / 1000.0);
    const int prepared = link.ApplyPlan(m_plan, plannedKHz);
    link.SetShowMessages(showMessages);
    if (reportsNoCompass)
        m_noCompassReported = true;
    if (!prepared)
        return 0;

    // The program's version word is stamped only on a prepared configuration;
    // LoadDeploymentSettings compares against it later.
    link.Conf().SetProgramVersionWord(m_env.versionWord);
    link.SetExpert(m_env.cmdLine.expert ? 1 : 0);
    return 1;
}

bool CDeployDoc::LoadDeploymentSettings(bool checkVersion) {
    const CPdConf& conf = m_link->Conf();
    const std::uint16_t stored = conf.GetProgramVersionWord();
    if (checkVersion && stored != m_env.versionWord) {
        // Expert mode, or a stored word of 100, only warns and goes on to load. Any other mismatch
        // keeps the current plan and returns false.
        if (m_env.cmdLine.expert || stored == kLenientVersionWord) {
            m_host.Message(kWarningOtherVersionText, rd::UiIcon::Warning);
        } else {
            m_host.Message(kUnableToLoadSettingsText, rd::UiIcon::Warning);
            return false;
        }
    }
    m_plan.FromConfiguration(conf, m_env.cmdLine.expert);
    return true;
}

void CDeployDoc::ConnectCommand() {
    if (!m_link->IsOpen() && !OpenAndConfigurePort())
        return;
    if (!ConnectForCommand(true))
        return;
    std::string text = "Connected!\r";
    // The reply to the break is shown without its ACK and NAK bytes. If the break fails, only
    // "Connected!" is shown.
    if (m_link->SendBreak()) {
        for (char c : m_link->ReplyText())
            if (c != static_cast<char>(CPdComm::kAck) && c != static_cast<char>(CPdComm::kNak))
                text += c;
    }
    m_host.Message(text, rd::UiIcon::Information);
    DisconnectInstrument();
}
