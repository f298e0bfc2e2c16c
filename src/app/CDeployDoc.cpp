// CDeployDoc: construction, settings and the link set-up, the document file
// with its companion ".pcf", the communication log and the document reset.

#include "app/CDeployDoc.h"

#include "app/CompanionFile.h"
#include "config/DeploymentFile.h"

#include <algorithm>
#include <cerrno>

namespace rd {

std::string PortPaneText(const std::string& portName, std::uint32_t baud) {
    return portName + " - " + std::to_string(baud);
}

} // namespace rd

// The link's owner: everything goes to the program's host, except the
// status-text notification, which the document logs itself (the sender waits
// until it is logged, as the notification is sent, not posted).
class CDeployDoc::LinkHost : public CUiHost {
public:
    explicit LinkHost(CDeployDoc& doc) : m_doc(doc), m_host(doc.m_host) {}

    rd::UiAnswer ShowMessage(const std::string& text, rd::UiButtons buttons, rd::UiIcon icon,
                             bool topmost) override {
        return m_host.ShowMessage(text, buttons, icon, topmost);
    }
    std::unique_ptr<Progress> OpenProgress(const std::string& title, int steps,
                                           bool withCancel) override {
        return m_host.OpenProgress(title, steps, withCancel);
    }
    void BeginWaitCursor() override { m_host.BeginWaitCursor(); }
    void EndWaitCursor() override { m_host.EndWaitCursor(); }
    bool DeploymentDialog(rd::DeploymentDialogValues& values) override {
        return m_host.DeploymentDialog(values);
    }
    bool NameCommentDialog(const std::string& title, rd::NameCommentDialogValues& values) override {
        return m_host.NameCommentDialog(title, values);
    }
    bool SetClockDialog(rd::SetClockDialogValues& values) override {
        return m_host.SetClockDialog(values);
    }
    bool ConfirmDialog(const std::string& title, const std::string& text) override {
        return m_host.ConfirmDialog(title, text);
    }
    bool SaveFileDialog(const rd::FileDialog& dialog, std::string& path) override {
        return m_host.SaveFileDialog(dialog, path);
    }
    bool OpenFileDialog(const rd::FileDialog& dialog, std::string& path) override {
        return m_host.OpenFileDialog(dialog, path);
    }
    bool Sdi12Dialog(rd::Sdi12DialogValues& values) override { return m_host.Sdi12Dialog(values); }
    bool ModbusDialog(int& address) override { return m_host.ModbusDialog(address); }
    bool NumberDialog(const rd::ValueDialog& dialog, double& value) override {
        return m_host.NumberDialog(dialog, value);
    }
    void PostNotification(int message, std::int64_t wParam, std::int64_t lParam) override {
        m_host.PostNotification(message, wParam, lParam);
    }
    void SendStatusText(int flag, const std::string& text) override {
        m_doc.LogText(text, flag != 0);
    }
    void SetPaneText(int pane, const std::string& text) override { m_host.SetPaneText(pane, text); }

private:
    CDeployDoc& m_doc;
    CUiHost& m_host;
};

CDeployDoc::CDeployDoc(CUiHost& host, Environment environment)
    : m_host(host), m_env(std::move(environment)), m_linkHost(std::make_unique<LinkHost>(*this)),
      m_link(std::make_unique<CPdComm>()),
      m_commLog(std::make_unique<rd::CommLog>(host, m_env.commLogFolder)) {
    m_link->SetOwner(m_linkHost.get());
    LoadSettings();
    ResetDocument();
    ResetPlan();
}

CDeployDoc::~CDeployDoc() {
    // Closing the document ends any stream and closes the port and the
    // communication log before the settings are written. Collection ends as
    // the user decides: the instrument is stopped unless they say No.
    CloseOnline();
    if (m_link->IsOpen() || m_link->StreamRunning())
        m_link->Disconnect();
    m_commLog->Close();
    if (m_env.saveSettingsOnExit)
        SaveSettings();
}

// ---- Settings ----------------------------------------------------------------

void CDeployDoc::LoadSettings() {
    const bool expert = m_env.cmdLine.expert;
    m_settings = m_env.store ? rd::LoadDocumentSettings(*m_env.store, m_env.section, expert)
                             : rd::LoadDocumentSettings(rd::SettingsSection{}, expert);
    if (m_env.adjustSettings)
        m_env.adjustSettings(m_settings);
    m_sdi12Address = static_cast<std::uint8_t>(m_settings.sdi12Address);
    m_sdi12Option = m_settings.sdi12OverRs485 ? 1 : 0;
    m_modbusAddress = static_cast<std::uint16_t>(m_settings.modbusAddress);

    m_link->SetBreakMode(m_settings.breakMode);
    std::vector<std::string> codeProblems;
    m_link->SetCodes(rd::ParseInstrumentCodes(m_settings, codeProblems));
    for (const std::string& problem : codeProblems)
        m_host.Message(problem, rd::UiIcon::Warning);
    if (m_env.openPortOnLoad)
        OpenAndConfigurePort();
    else
        m_link->SetNominalBaudRate(static_cast<std::uint32_t>(m_settings.nominalBaudRate));
    m_link->SetModemConfiguration(m_settings.modemConfig);
}

bool CDeployDoc::SaveSettings() {
    if (!m_env.store)
        return false;
    m_settings.breakMode = m_link->BreakMode();
    m_settings.frequencyHz = static_cast<int>(m_plan.frequencyHz);
    m_settings.sdi12Address = static_cast<char>(m_sdi12Address);
    m_settings.sdi12OverRs485 = m_sdi12Option != 0;
    m_settings.modbusAddress = m_modbusAddress;
    return rd::SaveDocumentSettings(*m_env.store, m_env.section, m_settings);
}

bool CDeployDoc::SaveModemResult() {
    if (!m_env.store)
        return false;
    return rd::SaveModemResult(*m_env.store, m_env.section, m_settings.deployment,
                               m_settings.recorderAddress);
}

bool CDeployDoc::OpenAndConfigurePort() {
    CPdComm& link = *m_link;
    m_host.SetPaneText(rd::kPanePort,
                       rd::PortPaneText(m_settings.serialPort, static_cast<std::uint32_t>(std::max(
                                                                   0, m_settings.baudRate))));
    if (!link.Open(m_settings.serialPort)) {
        // A port in use or one the user may not open says why; other
        // failures keep the plain text.
        const int error = link.LastError();
        const bool explained =
            error == CSerialPort::kErrorPortInUse || error == EACCES || error == EPERM;
        m_host.Message(explained ? std::string(rd::kUnableToOpenPortText) + "\r" +
                                       rd::OpenFailureReason(error)
                                 : std::string(rd::kUnableToOpenPortText),
                       rd::UiIcon::Error);
        return false;
    }
    // A rate read from a damaged settings file can be 0 or negative: it must
    // never reach the line settings as a huge unsigned number.
    if (m_settings.baudRate <= 0 ||
        !link.SetBaudRate(static_cast<std::uint32_t>(m_settings.baudRate))) {
        m_host.Message(rd::kUnableToConfigurePortText, rd::UiIcon::Error);
        return false;
    }
    link.SetNominalBaudRate(static_cast<std::uint32_t>(std::max(0, m_settings.nominalBaudRate)));
    return true;
}

// ---- Document file -------------------------------------------------------------

void CDeployDoc::ResetPlan() {
    const CPdConf& conf = m_link->Conf();
    const int headBeams = conf.HasHeadConfig() && conf.GetHeadBeamCount() > 0
                              ? static_cast<int>(conf.GetHeadBeamCount())
                              : 2;
    m_plan.NewPlan(static_cast<double>(m_settings.frequencyHz), headBeams, conf.GetConfigTag());
}

void CDeployDoc::ResetDocument() {
    m_collecting = false;
    m_probeCheck = false;
    m_recording = false;
    m_listenMode = false;
    m_autoStartDone = false;
    m_downloadDue = false;
    m_modemReady = true;
    m_deployed = false;

    const CCmdLineInfo& cmd = m_env.cmdLine;
    if (cmd.timeoutGiven) {
        const auto ms = static_cast<std::uint32_t>(cmd.TimeoutMilliseconds());
        m_link->SetAcknowledgeWaitMs(ms);
        m_link->SetReadTimeout(ms);
    }
    m_link->SetStreamBufferBytes(static_cast<std::uint32_t>(std::max(0, cmd.streamBufferBytes)));
    // The rate search on a failed state query belongs to production mode
    // unless the program around the document decides otherwise.
    m_link->SetAutoConnectEnabled(m_env.autoConnect.value_or(cmd.production) ? 1 : 0);
    m_host.SetPaneText(rd::kPaneConnection, rd::kDisconnectedText);
}

void CDeployDoc::OnNewDocument() {
    ResetDocument();
    ResetPlan();
    m_pathName.clear();
}

bool CDeployDoc::SerializeLoad(std::span<const std::uint8_t> bytes) {
    const rd::DeploymentLoadResult result =
        rd::ParseDeploymentFile(bytes, m_plan, m_env.versionWord);
    if (!result.Loaded()) {
        ResetPlan();
        m_host.Message(rd::kInvalidDeploymentFileText, rd::UiIcon::Warning);
        return false;
    }
    if (result.status == rd::DeploymentLoadStatus::OtherVersion)
        m_host.Message(rd::kOtherVersionDeploymentFileText, rd::UiIcon::Warning);
    return true;
}

bool CDeployDoc::OnOpenDocument(const std::string& path) {
    if (m_collecting)
        return false;
    ResetDocument();
    const rd::DeploymentLoadResult result = rd::LoadDeploymentFile(path, m_plan, m_env.versionWord);
    if (!result.Loaded()) {
        // Unreadable or invalid: the default plan is in force, and the user
        // is told which.
        ResetPlan();
        m_host.Message(result.message.empty() ? rd::kInvalidDeploymentFileText : result.message,
                       rd::UiIcon::Warning);
        return false;
    }
    if (result.status == rd::DeploymentLoadStatus::OtherVersion)
        m_host.Message(rd::kOtherVersionDeploymentFileText, rd::UiIcon::Warning);
    m_pathName = path;
    return true;
}

std::vector<std::uint8_t> CDeployDoc::SerializeStore() {
    const auto image = rd::BuildDeploymentFile(m_plan, m_env.versionWord);
    return {image.begin(), image.end()};
}

bool CDeployDoc::OnSaveDocument(const std::string& path) {
    std::string error;
    if (!rd::SaveDeploymentFile(path, m_plan, error, m_env.versionWord)) {
        m_host.Message(path + "\rUnable to open file.", rd::UiIcon::Error);
        return false;
    }
    m_pathName = path;

    const CCmdLineInfo& cmd = m_env.cmdLine;
    if (cmd.companionFile && cmd.companionBlocks != 0) {
        // The plan as the instrument would take it goes into the link's
        // configuration, and the chosen blocks are copied out beside the
        // document. A companion that cannot be written is skipped silently.
        CPdConf& conf = m_link->Conf();
        CPdConf derived = conf;
        m_plan.ToConfiguration(derived);
        conf.LoadUserConfig(derived.FinaliseUserConfig());
        rd::WriteCompanionFile(rd::CompanionFilePath(path),
                               rd::CompanionFileImage(cmd.companionBlocks, conf.HardwareImage(),
                                                      conf.HeadImage(), conf.UserImage()));
    }
    return true;
}

// ---- Communication log -----------------------------------------------------------

void CDeployDoc::LogText(const std::string& text, bool stamped) {
    if (text.empty())
        return;
    if (!m_env.writeCommLog) {
        m_host.SendStatusText(stamped ? 1 : 0, text);
        return;
    }
    const std::optional<std::string> line = m_commLog->LogText(text, stamped);
    if (!line)
        return;
    std::string pane = *line;
    while (!pane.empty() && (pane.back() == '\n' || pane.back() == '\r'))
        pane.pop_back();
    m_host.SetPaneText(rd::kPaneMessages, pane);
}
