// The maintenance commands that replace what the instrument carries: a new
// firmware image through the boot loader and a new head configuration from a
// probe file. Both erase the recorder, so both warn first.

#include "app/CDeployDoc.h"

#include <algorithm>

namespace {

// Title, filter and default extension "bin" go to the host's open-file dialog. The filter string
// is passed on exactly as written.
constexpr const char* kFirmwareTitle = "Firmware Upgrade";
constexpr const char* kFirmwareFilter = "Binary Files (*.bin) | *.bin; | All Files (*.*) | *.*; ||";
// Shown by AskOkCancel before the port is touched. Pressing Cancel sets m_maintenanceCancelled, so
// a caller can tell a declined upgrade apart from a failed one.
constexpr const char* kFirmwareWarning = "Please be aware that all data on the recorder\r"
                                         "will be erased when upgrading firmware.\r\r"
                                         "Press Cancel to abort.";
constexpr const char* kHeadTitle = "Sensor Head Configuration";
constexpr const char* kHeadFilter = "Probe Files (*.pro) | *.pro; | All Files (*.*) | *.*; ||";
constexpr const char* kHeadWarning = "Please be aware that all data on the recorder\r"
                                     "will be erased when loading new head configuration.\r"
                                     "Press Cancel to abort.";
constexpr const char* kHeadSucceeded = "Head configuration succeeded!";
// The boot loader takes no more than this.
constexpr std::uint32_t kMaxUpgradeBaud = 115200;

} // namespace

// Puts the link back on the configured line and nominal rates. A negative setting becomes 0
// through std::max before the unsigned cast, so it cannot wrap to a huge rate.
void CDeployDoc::RestorePortRate() {
    m_link->SetBaudRate(static_cast<std::uint32_t>(std::max(0, m_settings.baudRate)));
    m_link->SetNominalBaudRate(static_cast<std::uint32_t>(std::max(0, m_settings.nominalBaudRate)));
}

// Returns true only when ConnectInstrument succeeds. On failure it disconnects, reports the error
// and restores the configured rates, so the port is never left at a maintenance rate.
bool CDeployDoc::ConnectForMaintenance(bool checkCompatibility) {
    if (ConnectInstrument(checkCompatibility))
        return true;
    DisconnectInstrument();
    m_host.Message(rd::kUnableToConnectText, rd::UiIcon::Error);
    RestorePortRate();
    return false;
}

// The cancel flag is cleared first so an earlier cancel does not linger. Closing the file dialog
// also counts as a cancel, and the function returns 0 without touching the instrument.
int CDeployDoc::FirmwareUpgradeCommand() {
    m_maintenanceCancelled = false;
    std::string path;
    if (!m_host.OpenFileDialog({kFirmwareTitle, kFirmwareFilter, "", "bin"}, path)) {
        m_maintenanceCancelled = true;
        return 0;
    }
    return FirmwareUpgrade(path);
}

// Returns 0 without setting the cancel flag while collecting on-line, when the port cannot be
// opened or when connecting fails. Only the warning's Cancel marks the call as cancelled.
int CDeployDoc::FirmwareUpgrade(const std::string& path, bool readBack) {
    m_maintenanceCancelled = false;
    if (m_collecting)
        return 0;
    if (!m_host.AskOkCancel(kFirmwareWarning)) {
        m_maintenanceCancelled = true;
        return 0;
    }
    // The wait cursor lasts until the function returns, through every exit.
    CUiHost::WaitCursor cursor(m_host);
    // The port is opened and configured only when it is not already open.
    if (!m_link->IsOpen() && !OpenAndConfigurePort())
        return 0;
    if (!ConnectForMaintenance(true))
        return 0;
    // The high rate is clamped into 1..115200: 230400 becomes 115200, and 0 or a negative value
    // becomes 1.
    const auto upgradeBaud = static_cast<std::uint32_t>(
        std::clamp(m_settings.highBaudRate, 1, static_cast<int>(kMaxUpgradeBaud)));
    ShowLineRate(upgradeBaud);
    const int upgraded = m_link->UpgradeFirmware(path, upgradeBaud, readBack);
    // A cancel during the transfer is taken from the link, so it is reported as a cancel even
    // though upgraded is 0.
    m_maintenanceCancelled = m_link->UpgradeCancelled();
    if (m_views)
        m_views->RefreshAllViews();
    // The configured rates are restored only on failure. On success the port keeps whatever rate
    // UpgradeFirmware left it on.
    if (!upgraded)
        RestorePortRate();
    // Either way the pane shows the configured rate, not the upgrade rate.
    ShowLineRate(static_cast<std::uint32_t>(std::max(0, m_settings.baudRate)));
    DisconnectInstrument();
    return upgraded;
}

int CDeployDoc::SensorHeadCommand() {
    m_maintenanceCancelled = false;
    std::string path;
    if (!m_host.OpenFileDialog({kHeadTitle, kHeadFilter, "", "pro"}, path)) {
        m_maintenanceCancelled = true;
        return 0;
    }
    return LoadSensorHead(path);
}

// Follows the same steps as FirmwareUpgrade, but connects without the compatibility check and with
// no rate change. The success message and the view refresh happen only when WriteHeadConfig
// returns nonzero.
int CDeployDoc::LoadSensorHead(const std::string& path) {
    m_maintenanceCancelled = false;
    if (m_collecting)
        return 0;
    if (!m_host.AskOkCancel(kHeadWarning)) {
        m_maintenanceCancelled = true;
        return 0;
    }
    CUiHost::WaitCursor cursor(m_host);
    if (!m_link->IsOpen() && !OpenAndConfigurePort())
        return 0;
    if (!ConnectForMaintenance(false))
        return 0;
    const int loaded = m_link->WriteHeadConfig(path, true);
    if (loaded) {
        m_host.Message(kHeadSucceeded, rd::UiIcon::Information);
        if (m_views)
            m_views->RefreshAllViews();
    }
    // The instrument is disconnected after success and after failure alike.
    DisconnectInstrument();
    return loaded;
}
