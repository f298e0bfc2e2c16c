// The document's side of the modem: the settings the modem layer works with,
// Dial Modem and Hang Up, and what the modem layer reports back.

#include "app/CDeployDoc.h"

#include <algorithm>

void CDeployDoc::ApplyModemSettings() {
    CPdComm& link = *m_link;
    link.SetModemConfiguration(m_settings.modemConfig);
    link.SetModemPortName(m_settings.serialPort);
    rd::ModemSessionSettings session = link.SessionSettings();
    session.phoneNumber = rd::IsNoDialNumber(m_settings.number) ? "" : m_settings.number;
    session.connectIntervalSeconds =
        static_cast<std::uint32_t>(std::max(1, m_settings.intervalMinutes)) * 60u;
    session.redials = std::max(0, m_settings.redialCount);
    session.waitBeforeRedialSeconds = static_cast<std::uint32_t>(std::max(0, m_settings.redialDelaySeconds));
    session.dialTimeoutSeconds =
        static_cast<std::uint32_t>(std::max(1, m_settings.modemTimeoutSeconds));
    session.downloadFolder = m_settings.dataFolder;
    session.dataFileExtension = ".qrv";
    session.lastFileName = m_settings.deployment;
    session.lastAddress = static_cast<std::uint32_t>(std::max(0, m_settings.recorderAddress));
    link.SetSessionSettings(session);
}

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
    if (wParam == 1) {
        m_modemScheduleBase = lParam - static_cast<std::int64_t>(m_settings.intervalMinutes) * 60;
        return;
    }
    const rd::ModemSessionSettings session = m_link->SessionSettings();
    m_settings.deployment = session.lastFileName;
    m_settings.recorderAddress = static_cast<int>(session.lastAddress);
    SaveModemResult();
    // Another deployment's file: what was converted of the old one no longer
    // says where the new one stands.
    if (session.lastFileName != m_modemDeployment)
        m_modemConvertedBytes = 0;
    m_modemDeployment = session.lastFileName;
    OnRecordArrived(0x40);
}
