// The serial-port settings command and the sensor-head loading of the
// document.

#include "app/CDeployDoc.h"

#include <algorithm>

int CDeployDoc::SerialPortCommand(const std::function<bool(rd::SerialPortValues&)>& dialog) {
    // While collecting the stream keeps its port; the new values apply at the
    // next opening.
    const bool reopen = !m_collecting;
    if (reopen && m_link->IsOpen())
        m_link->Close();
    rd::SerialPortValues values{m_settings.serialPort, m_settings.baudRate,
                                m_settings.nominalBaudRate, m_settings.highBaudRate,
                                m_link->BreakMode() == 0};
    const bool accepted = dialog(values);
    if (accepted) {
        m_settings.serialPort = values.portName;
        m_settings.baudRate = values.baudRate;
        m_settings.nominalBaudRate = values.nominalBaudRate;
        m_settings.highBaudRate = values.highBaudRate;
        m_settings.breakMode = values.noBreak ? 0 : 1;
        m_link->SetBreakMode(m_settings.breakMode);
        m_host.SetPaneText(rd::kPanePort,
                           rd::PortPaneText(m_settings.serialPort,
                                            static_cast<std::uint32_t>(m_settings.baudRate)));
    }
    if (reopen)
        OpenAndConfigurePort();
    return accepted ? 1 : 0;
}

int CDeployDoc::SensorHeadCommand() {
    if (m_collecting)
        return 0;
    std::string path;
    const rd::FileDialog files{"Sensor Head Configuration",
                               "Binary Files (*.bin) | *.bin; | All Files (*.*) | *.*; ||", "",
                               "bin"};
    if (!m_host.OpenFileDialog(files, path))
        return 0;
    if (!m_host.AskOkCancel(rd::kHeadConfigWarningText))
        return 0;
    CUiHost::WaitCursor wait(m_host);
    if (!ConnectInstrument(false)) {
        DisconnectInstrument();
        m_host.Message(rd::kUnableToConnectText, rd::UiIcon::Error);
        // The PC side of the line back to the configuration rates.
        m_link->SetBaudRate(static_cast<std::uint32_t>(std::max(0, m_settings.baudRate)));
        m_link->SetNominalBaudRate(
            static_cast<std::uint32_t>(std::max(0, m_settings.nominalBaudRate)));
        return 0;
    }
    const int written = m_link->WriteHeadConfig(path, true);
    if (written) {
        m_host.Message(rd::kHeadConfigSucceededText, rd::UiIcon::Information);
        if (m_views)
            m_views->RefreshAllViews();
    }
    DisconnectInstrument();
    return written;
}
