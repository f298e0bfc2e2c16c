// CDeployDoc: the deployment procedures. Each connects, turns the plan into
// the instrument configuration, writes it, shows the summary for
// confirmation, starts the instrument, appends the summary to the deployment
// log and disconnects. Every procedure ends disconnected, whatever happened.

#include "app/CDeployDoc.h"

#include "app/DeploymentLog.h"
#include "app/DeploymentSummary.h"
#include "config/BcdClock.h"
#include "config/DeploymentFile.h"
#include "platform/LocaleTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Passed to the save dialog together with the default name and the "dep" extension.
constexpr const char* kDeploymentFileFilter =
    "Deployment Files (*.dep) | *.dep; | All Files (*.*) | *.*; ||";
constexpr const char* kClockNotSetText = "Warning\rInstrument clock not set!";
constexpr const char* kUnableToWriteConfigurationText = "Unable to write configuration!";
constexpr const char* kNoLevelMeasurementText =
    "The instrument does not support level measurements.\rPlease check your settings.";
constexpr const char* kStopQuestion =
    "The instrument is collecting data.\rAre you sure you want to stop?";
constexpr const char* kConfirmTitle = "Start Deployment";
constexpr const char* kUnableToOpenFile = "\rUnable to open file.";

// Deployment mode words (user configuration offset 464).
constexpr std::uint16_t kModeWordRecorder = 3;
// The mode words passed to WriteAndConfirm. The recorder word picks switch do for bit 5; these two
// pick the SDI-12/Modbus option.
constexpr std::uint16_t kModeWordSdi12 = 9;
constexpr std::uint16_t kModeWordModbus = 11;

// Clears seconds and milliseconds, then adds 60/86400 of a day. Example: 10:15:42.300 becomes
// 10:16:00.
rd::CalendarTime NextWholeMinute(const rd::CalendarTime& now) {
    rd::CalendarTime whole = now;
    whole.second = 0;
    whole.millisecond = 0;
    return rd::FromDayCount(rd::ToDayCount(whole) + 60.0 / 86400.0);
}

// Drops the milliseconds only; the seconds are kept.
rd::CalendarTime WholeSecond(rd::CalendarTime time) {
    time.millisecond = 0;
    return time;
}

} // namespace

std::string CDeployDoc::DeploymentLogPath() const {
    return rd::DeploymentLogPath(m_pathName, m_plan.deploymentName);
}

// Battery and free space are the values cached by the last MeasureBatteryAndRecorder call.
std::string CDeployDoc::BuildDeploymentSummary(const rd::CalendarTime& currentTime,
                                               const rd::CalendarTime& startTime) const {
    rd::DeploymentSummaryInput input;
    input.currentTimeText = rd::FormatLocaleDateTime(currentTime);
    input.startTimeText = rd::FormatLocaleDateTime(startTime);
    input.batteryVolts = m_batteryVolts;
    input.freeBytes = m_recorderFreeBytes;
    input.programName = m_env.programName;
    input.versionText = m_env.versionText;
    return rd::DeploymentSummaryText(m_plan, m_link->Conf(), input);
}

// Returns false only when a chosen file could not be written. Declining or cancelling the dialog
// returns true. A saved path becomes m_pathName, which DeploymentLogPath uses.
bool CDeployDoc::OfferDeploymentFileSave() {
    if (!m_host.AskYesNo(rd::kSaveDeploymentQuestionText))
        return true;
    rd::FileDialog dialog{"Save As", kDeploymentFileFilter, m_plan.deploymentName + ".dep", "dep"};
    std::string path;
    if (!m_host.SaveFileDialog(dialog, path))
        return true; // not saved; the deployment goes on
    std::string error;
    if (!rd::SaveDeploymentFile(path, m_plan, error, m_env.versionWord)) {
        m_host.Message(path + kUnableToOpenFile, rd::UiIcon::Error);
        return false;
    }
    m_pathName = path;
    m_outcome.savedDeploymentFile = path;
    return true;
}

// A cancelled dialog returns 1 with cancelled set, so StartRecorderDeployment goes on. Every path
// after a successful connection ends disconnected.
int CDeployDoc::RunSetClock(bool& cancelled) {
    cancelled = false;
    if (!ConnectForCommand(true))
        return 0;
    CPdComm& link = *m_link;
    rd::SetClockDialogValues values;
    if (!link.GetClock(values.time)) {
        DisconnectInstrument();
        return 0;
    }
    if (!m_host.SetClockDialog(values)) {
        cancelled = true;
        DisconnectInstrument();
        return 1;
    }
    const rd::CalendarTime time = values.usePcTime ? WholeSecond(rd::LocalNow()) : values.time;
    // A valid time outside the BCD clock's year range gets its own warning. An invalid time fails
    // without a message here.
    if (rd::IsValidCalendarTime(time) && !rd::BcdClockCanHold(time)) {
        m_host.Message(rd::kClockYearRangeText, rd::UiIcon::Warning);
        DisconnectInstrument();
        return 0;
    }
    if (!rd::IsValidCalendarTime(time) || !link.SetClock(time)) {
        DisconnectInstrument();
        return 0;
    }
    m_host.Message("Instrument clock set to " + rd::FormatLocaleDateTime(time),
                   rd::UiIcon::Information);
    DisconnectInstrument();
    return 1;
}

// Resets the outcome. A cancel is recorded as cancelled, not succeeded, even though RunSetClock
// returns 1.
int CDeployDoc::SetInstrumentClock() {
    m_outcome = {};
    bool cancelled = false;
    const int result = RunSetClock(cancelled);
    m_outcome.cancelled = cancelled;
    m_outcome.succeeded = result != 0 && !cancelled;
    return result;
}

// Returns true still connected, with the configuration written and the summary confirmed. Every
// false return has already disconnected.
bool CDeployDoc::WriteAndConfirm(std::uint16_t modeWord) {
    CPdComm& link = *m_link;
    if (!PrepareConfiguration()) {
        DisconnectInstrument();
        return false;
    }
    CPdConf& conf = link.Conf();
    // Mode flags bit 5: switch do for a recorder start, switch so for an
    // SDI-12 or Modbus start.
    const bool bit5 =
        modeWord == kModeWordRecorder ? m_env.cmdLine.flagDo : m_env.cmdLine.sdiModbusStartOption;
    conf.SetOnlineModeFlag(bit5 ? 1 : 0);
    conf.SetDeploymentModeWord(modeWord);
    if (!link.WriteConfig(true)) {
        DisconnectInstrument();
        m_host.Message(kUnableToWriteConfigurationText, rd::UiIcon::Error);
        return false;
    }

    rd::CalendarTime current = rd::LocalNow();
    // The PC time was set above as a fallback, but GetClock may have changed it before failing, so
    // it is read again.
    if (!link.GetClock(current))
        current = rd::LocalNow(); // the link has told why; the PC's time stands in
    m_outcome.currentTime = current;
    // The summary's start time is the plan's day count, as set by the deployment procedure.
    m_outcome.startTime = rd::FromDayCount(m_plan.startTimeDayCount);
    m_outcome.summary = BuildDeploymentSummary(current, m_outcome.startTime);
    if (!m_host.ConfirmDialog(kConfirmTitle, m_outcome.summary)) {
        m_outcome.cancelled = true;
        DisconnectInstrument();
        return false;
    }
    return true;
}

// A failed log write is only a warning. The callers still count the deployment as succeeded.
bool CDeployDoc::AppendDeploymentLog() {
    m_outcome.logPath = DeploymentLogPath();
    m_outcome.logWritten = rd::AppendDeploymentLog(m_outcome.logPath, m_outcome.summary);
    if (!m_outcome.logWritten)
        m_host.Message(m_outcome.logPath + kUnableToOpenFile, rd::UiIcon::Warning);
    return m_outcome.logWritten;
}

bool CDeployDoc::MeasureBatteryAndRecorder() {
    CPdComm& link = *m_link;
    // Scaled by 0.001: a reading of 12500 gives 12.5.
    m_batteryVolts = link.GetBattery() * 0.001;
    int filesInUse = 0;
    const std::int64_t freeBytes = link.FreeSpace(filesInUse);
    // A negative count means the file table could not be read. The link's last message is saved
    // before disconnecting.
    if (freeBytes < 0) {
        // Without the file table nothing is known about the room left: no
        // deployment is started on a guess.
        const std::string reason = link.LastMessage();
        DisconnectInstrument();
        m_host.Message("Deployment failed!" + (reason.empty() ? std::string() : "\r\r" + reason),
                       rd::UiIcon::Error);
        return false;
    }
    m_recorderFreeBytes = freeBytes;
    m_recorderFileCount = filesInUse;
    return true;
}

// Order: dialog and checks, optional file save, clock set (which disconnects), reconnect, battery
// and space, space question, write and confirm, start, log, disconnect. Each early return after
// the reconnect disconnects.
void CDeployDoc::StartRecorderDeployment() {
    m_outcome = {};
    rd::DeploymentDialogValues values;
    // The default start is the next whole minute of PC time.
    values.startAt = NextWholeMinute(rd::LocalNow());
    values.name = m_plan.deploymentName;
    values.comment = m_plan.comment;
    if (!m_host.DeploymentDialog(values)) {
        m_outcome.cancelled = true;
        return;
    }
    if (const std::string problem = rd::DeploymentNameProblem(values.name); !problem.empty()) {
        m_host.Message(problem, rd::UiIcon::Warning);
        return;
    }
    // The time and BCD range checks apply only to a scheduled start.
    if (!values.startNow && !rd::IsValidCalendarTime(values.startAt)) {
        m_host.Message("Please enter a valid start time.", rd::UiIcon::Warning);
        return;
    }
    if (!values.startNow && !rd::BcdClockCanHold(values.startAt)) {
        m_host.Message(rd::kClockYearRangeText, rd::UiIcon::Warning);
        return;
    }
    m_outcome.startNow = values.startNow;
    const rd::CalendarTime start = values.startNow ? rd::LocalNow() : values.startAt;
    // Stored without milliseconds. The name and comment are cut to the instrument's field lengths.
    m_plan.startTimeDayCount = rd::ToDayCount(WholeSecond(start));
    m_plan.deploymentName = values.name.substr(0, rd::kDeploymentNameChars);
    m_plan.comment = values.comment.substr(0, rd::kDeploymentCommentChars);

    if (!OfferDeploymentFileSave())
        return;
    bool clockCancelled = false;
    // Only a failed clock set stops here; a cancelled clock dialog goes on.
    if (!RunSetClock(clockCancelled)) {
        m_host.Message(kClockNotSetText, rd::UiIcon::Warning);
        return;
    }
    if (!ConnectForCommand(true))
        return;
    if (!MeasureBatteryAndRecorder())
        return;

    const auto requiredBytes = static_cast<std::int64_t>(
        m_plan.memoryRequiredMb * static_cast<double>(rd::kBytesPerMegabyte));
    // Asked only when RecorderSpaceQuestion returns text. Declining cancels and disconnects.
    if (const auto question = rd::RecorderSpaceQuestion(
            m_plan.fileWrapping != 0, m_plan.durationDays, m_recorderFreeBytes, requiredBytes);
        question && !m_host.AskYesNo(*question)) {
        m_outcome.cancelled = true;
        DisconnectInstrument();
        return;
    }

    if (!WriteAndConfirm(kModeWordRecorder))
        return;

    CPdComm& link = *m_link;
    bool started = false;
    // For an immediate start, the deployment start time is overwritten with the instrument's clock
    // and the configuration is written a second time.
    if (values.startNow) {
        // The recording starts at the instrument's own time, not the PC's.
        rd::CalendarTime instrumentNow;
        started = link.GetClock(instrumentNow);
        if (started) {
            link.Conf().SetDeploymentStartTime(WholeSecond(instrumentNow));
            started = link.WriteConfig(true) != 0;
        }
    }
    // If that clock read or rewrite failed, the start command is skipped and the failure message
    // follows.
    if (!values.startNow || started)
        started = link.StartMeasurement(CPdComm::kStartDeployment) != 0;
    if (!started) {
        m_host.Message(rd::DeploymentFailedText(m_recorderFreeBytes, m_recorderFileCount),
                       rd::UiIcon::Error);
        DisconnectInstrument();
        return;
    }

    AppendDeploymentLog();
    m_outcome.succeeded = true;
    m_host.Message(
        rd::RecorderStartText(m_plan.startTimeDayCount, rd::ToDayCount(m_outcome.currentTime)) +
            "Deployment log file:\r" + m_outcome.logPath,
        rd::UiIcon::Information);
    m_deployed = true;
    DisconnectInstrument();
}

// SDI-12 and Modbus share the flow. The dialog's address and option are kept both in the document
// and in the settings before anything is sent. No clock set and no battery or space check are
// made.
void CDeployDoc::StartBusDeployment(bool sdi12) {
    m_outcome = {};
    if (sdi12) {
        rd::Sdi12DialogValues values;
        values.address = static_cast<char>(m_sdi12Address);
        values.overRs485 = m_sdi12Option != 0;
        if (!m_host.Sdi12Dialog(values)) {
            m_outcome.cancelled = true;
            return;
        }
        m_sdi12Address = static_cast<std::uint8_t>(values.address);
        m_sdi12Option = values.overRs485 ? 1 : 0;
        m_settings.sdi12Address = values.address;
        m_settings.sdi12OverRs485 = values.overRs485;
    } else {
        int address = m_modbusAddress;
        if (!m_host.ModbusDialog(address)) {
            m_outcome.cancelled = true;
            return;
        }
        m_modbusAddress = static_cast<std::uint16_t>(address);
        m_settings.modbusAddress = address;
    }
    // An empty name gets the bus name, which is used for the default file and the log path.
    if (m_plan.deploymentName.empty())
        m_plan.deploymentName = sdi12 ? "SDI-12" : "MODBUS";

    if (!OfferDeploymentFileSave())
        return;
    if (!ConnectForCommand(true))
        return;
    CPdComm& link = *m_link;
    // Checked before the configuration is written, so nothing reaches the instrument when the head
    // lacks level support.
    if (m_plan.levelEnabled && !link.Conf().HeadCanMeasureLevel()) {
        m_host.Message(kNoLevelMeasurementText, rd::UiIcon::Warning);
        DisconnectInstrument();
        return;
    }
    if (!WriteAndConfirm(sdi12 ? kModeWordSdi12 : kModeWordModbus))
        return;

    // SDI-12 passes the address and the RS-485 option; Modbus passes only its address.
    const int started =
        sdi12 ? link.StartMeasurement(CPdComm::kStartSdi12, m_sdi12Address, m_sdi12Option)
              : link.StartMeasurement(CPdComm::kStartModbus, m_modbusAddress);
    if (!started) {
        m_host.Message("Deployment failed!", rd::UiIcon::Error);
        DisconnectInstrument();
        return;
    }
    AppendDeploymentLog();
    m_outcome.succeeded = true;
    m_host.Message(
        std::string("Successful deployment!\r\r") +
            (sdi12 ? "Instrument in SDI-12 mode.\r\r" : "Instrument in MODBUS mode.\r\r") +
            "Please disconnect the instrument\r" + "from the PC before proceeding.\r\r" +
            "To exit choose Stop Deployment.\r\r" + "Deployment log file:\r" + m_outcome.logPath,
        rd::UiIcon::Information);
    m_deployed = true;
    DisconnectInstrument();
}

void CDeployDoc::StartSdi12Deployment() {
    StartBusDeployment(true);
}

void CDeployDoc::StartModbusDeployment() {
    StartBusDeployment(false);
}

void CDeployDoc::StopDeployment() {
    m_outcome = {};
    CPdComm& link = *m_link;
    // Stopping needs no configuration: none is read.
    if (!ConnectInstrument(false, /*readConfiguration=*/false)) {
        DisconnectInstrument();
        m_host.Message(rd::kUnableToConnectText, rd::UiIcon::Error);
        return;
    }
    const int state = link.QueryState();
    m_outcome.stateFound = state;
    // Stopping is asked for even after an automatic start, and always as a topmost question.
    if (state == CPdComm::kStateMeasuring || state == CPdComm::kStateInterrupted) {
        if (!m_host.AskYesNo(kStopQuestion, /*topmost=*/true)) {
            m_outcome.cancelled = true;
            DisconnectInstrument();
            return;
        }
        if (!link.StopMeasurement(false)) {
            DisconnectInstrument();
            return;
        }
        m_outcome.stopped = true;
        rd::CalendarTime instrument;
        // A failed clock read still counts as a successful stop, but no time report is shown.
        if (link.GetClock(instrument)) {
            m_outcome.pcTime = rd::LocalNow();
            m_outcome.instrumentTime = instrument;
            // The whole-second offset plus the sub-second phase, printed to three decimals.
            m_outcome.clockDifferenceSeconds =
                static_cast<double>(link.ClockOffsetSeconds()) + link.SecondPhase();
            char difference[64];
            std::snprintf(difference, sizeof difference, "%.3lf", m_outcome.clockDifferenceSeconds);
            m_host.Message("Deployment stopped!\r\rComputer time: \t" +
                               rd::FormatLocaleDateTime(m_outcome.pcTime) +
                               "\rInstrument time: \t" + rd::FormatLocaleDateTime(instrument) +
                               "\rTime difference: \t" + difference + " seconds",
                           rd::UiIcon::Information);
        }
        m_outcome.succeeded = true;
    } else {
        // If the instrument was not measuring, success means only that its state was recognised.
        m_outcome.succeeded = state != CPdComm::kStateUnknown;
    }
    // A rate search may have found the instrument at another rate: it is
    // left at the configured one.
    const auto configured = static_cast<std::uint32_t>(std::max(0, m_settings.baudRate));
    // Done only in command mode with a nonzero configured rate different from the link's present
    // one.
    if (link.State() == CPdComm::kStateCommand && configured != 0 && link.BaudRate() != configured)
        ChangeLineRate(configured, true);
    DisconnectInstrument();
}
