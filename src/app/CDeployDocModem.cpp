// The document's side of the modem: the settings the modem layer works with,
// the "Modem" dialog, Dial Modem and Hang Up, the download schedule, and what
// the modem layer reports back, with the ASCII files of each download.

#include "app/CDeployDoc.h"

#include <algorithm>

namespace {
// One day in seconds. It becomes the chart span whenever the dialog switches automatic download on
// or off.
constexpr int kAutoDownloadTimeSpanSeconds = 86400;
} // namespace

// Reads the link's session settings, overwrites the fields below and writes them back, so fields
// not set here keep the link's values. The interval is at least 1 minute and is turned into
// seconds: 0 gives 60 s, 15 gives 900 s.
void CDeployDoc::ApplyModemSettings() {
    CPdComm& link = *m_link;
    link.SetModemConfiguration(m_settings.modemConfig);
    link.SetModemPortName(m_settings.serialPort);
    rd::ModemSessionSettings session = link.SessionSettings();
    // A number that IsNoDialNumber rejects becomes an empty phone number.
    session.phoneNumber = rd::IsNoDialNumber(m_settings.number) ? "" : m_settings.number;
    session.connectIntervalSeconds =
        static_cast<std::uint32_t>(std::max(1, m_settings.intervalMinutes)) * 60u;
    // Redials cannot go negative, and the dial timeout is at least 1 s.
    session.redials = std::max(0, m_settings.redialCount);
    session.waitBeforeRedialSeconds =
        static_cast<std::uint32_t>(std::max(0, m_settings.redialDelaySeconds));
    session.dialTimeoutSeconds =
        static_cast<std::uint32_t>(std::max(1, m_settings.modemTimeoutSeconds));
    session.downloadFolder = m_settings.dataFolder;
    session.dataFileExtension = ".qrv";
    session.lastFileName = m_settings.deployment;
    session.lastAddress = static_cast<std::uint32_t>(std::max(0, m_settings.recorderAddress));
    link.SetSessionSettings(session);
}

// Returns 0 while collecting on-line, while the modem is connected or while a session runs.
// Settings are pushed before every start, so the latest dialog values apply. automatic picks a
// download session, otherwise a dial-up session.
int CDeployDoc::ModemDownload(bool automatic) {
    if (m_collecting || m_link->ModemConnected() || m_link->SessionRunning())
        return 0;
    ApplyModemSettings();
    return m_link->StartSession(automatic ? rd::kSessionDownload : rd::kSessionDialUp);
}

void CDeployDoc::HangUpModem() {
    m_link->EndSession();
}

void CDeployDoc::OnModemNews(std::int64_t wParam, std::int64_t lParam) {
    // wParam 1 carries a time in seconds in lParam. The schedule base is put one interval before
    // it: with a 30-minute interval and lParam 10000 the base becomes 8200.
    if (wParam == 1) {
        m_modemScheduleBase = lParam - static_cast<std::int64_t>(m_settings.intervalMinutes) * 60;
        return;
    }
    // For any other wParam, the file name and address the session last used are copied back into
    // the settings and saved.
    const rd::ModemSessionSettings session = m_link->SessionSettings();
    m_settings.deployment = session.lastFileName;
    m_settings.recorderAddress = static_cast<int>(session.lastAddress);
    SaveModemResult();
    // Another deployment's file: what was converted of the old one no longer
    // says where the new one stands.
    if (session.lastFileName != m_modemDeployment)
        m_modemConvertedBytes = 0;
    // Remembered so that the next report can tell whether the deployment changed.
    m_modemDeployment = session.lastFileName;
    // Passed through OnRecordArrived with id 0x40, which does nothing unless on-line collection is
    // running.
    OnRecordArrived(0x40);
    GenerateModemAscii();
}

// The callback edits clamped values. If it returns false the settings stay untouched and 0 is
// returned. The values are clamped again afterwards because the dialog may hand back values out of
// range.
int CDeployDoc::ModemCommand(const std::function<bool(rd::ModemDialogValues&)>& dialog) {
    rd::ModemDialogValues values;
    values.number = m_settings.number;
    values.modemConfig = m_settings.modemConfig;
    values.autoDownload = m_settings.autoDownload;
    values.intervalMinutes = m_settings.intervalMinutes;
    values.startTimeMinute = m_settings.startTimeMinute;
    values.redialCount = m_settings.redialCount;
    values.timeoutSeconds = m_settings.modemTimeoutSeconds;
    values.redialDelaySeconds = m_settings.redialDelaySeconds;
    values.dataFolder = m_settings.dataFolder;
    values.generateAscii = m_settings.asciiFormat;
    // An empty ASCII folder is shown as the data folder. Saving then stores that folder explicitly
    // in asciiFolder.
    values.asciiFolder =
        m_settings.asciiFolder.empty() ? m_settings.dataFolder : m_settings.asciiFolder;
    values = rd::ClampedModemValues(values);
    if (!dialog(values))
        return 0;
    values = rd::ClampedModemValues(values);

    // This must be compared before m_settings.autoDownload is overwritten below, or the change
    // would never be seen.
    if (values.autoDownload != m_settings.autoDownload) {
        // A station that downloads on its own is watched over a day.
        m_settings.timeSpanSeconds = kAutoDownloadTimeSpanSeconds;
        if (m_views) {
            m_views->SetChartTimeSpan(kAutoDownloadTimeSpanSeconds);
            m_views->ResetCharts();
        }
    }
    m_settings.number = values.number;
    m_settings.modemConfig = values.modemConfig;
    m_settings.autoDownload = values.autoDownload;
    m_settings.intervalMinutes = values.intervalMinutes;
    m_settings.startTimeMinute = values.startTimeMinute;
    m_settings.redialCount = values.redialCount;
    m_settings.modemTimeoutSeconds = values.timeoutSeconds;
    m_settings.redialDelaySeconds = values.redialDelaySeconds;
    m_settings.dataFolder = values.dataFolder;
    m_settings.asciiFormat = values.generateAscii;
    m_settings.asciiFolder = values.asciiFolder;
    ApplyModemSettings();
    ApplyRecordingOptions();
    // Any accepted dialog marks the document modified, even if no value changed.
    m_modified = true;
    return 1;
}

// setDownloadDue only ever sets m_downloadDue; it never clears it. Returns ModemDownload's result
// for a start, and 0 for every other kind.
int CDeployDoc::ApplyModemSchedule(const rd::ModemScheduleAction& action) {
    using Action = rd::ModemScheduleAction;
    if (action.setDownloadDue)
        m_downloadDue = true;
    int started = 0;
    if (action.kind == Action::StartDownload)
        started = ModemDownload(true);
    // A download that could not start (a call is still up) is tried again on
    // the next tick; the first tick's base holds whatever happened.
    const bool moveBase = action.kind != Action::StartDownload || started || action.clearFirstTick;
    // The base moves only when the action carries a new value: after any non-start action, after a
    // successful start, or when clearFirstTick is set.
    if (action.newBaseSeconds && moveBase)
        m_modemScheduleBase = *action.newBaseSeconds;
    return started;
}

// Converts only the part of the last downloaded file not yet converted. m_modemConvertedBytes is
// the offset into it and goes back to 0 when the file path changes. Returns an empty outcome when
// ASCII output is off or nothing has been downloaded.
rd::DownloadAsciiOutcome CDeployDoc::GenerateModemAscii() {
    const std::string daily = m_link->LastDownloadPath();
    if (!m_settings.asciiFormat || daily.empty())
        return {};
    const std::string folder =
        m_settings.asciiFolder.empty() ? m_settings.dataFolder : m_settings.asciiFolder;
    if (daily != m_modemConvertedPath) {
        m_modemConvertedPath = daily;
        m_modemConvertedBytes = 0;
    }
    rd::DownloadAsciiOutcome outcome = rd::ConvertDownloadedPart(
        daily, m_modemConvertedBytes, folder, rd::DownloadAsciiBaseName(daily, OnlineNow()));
    if (!outcome.error.empty()) {
        // The part stays unconverted and goes with the next download.
        std::string text = outcome.error;
        // Carriage returns become spaces so the error stays on one log line.
        std::replace(text.begin(), text.end(), '\r', ' ');
        LogText("ASCII conversion failed: " + text, false);
        return outcome;
    }
    // The offset moves forward only after a conversion without error.
    m_modemConvertedBytes = outcome.convertedBytes;
    if (outcome.converted)
        LogText("ASCII files saved in folder: " + folder, false);
    return outcome;
}
