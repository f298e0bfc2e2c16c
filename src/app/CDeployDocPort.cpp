// The serial-port settings command of the document.

#include "app/CDeployDoc.h"

#include <algorithm>

int CDeployDoc::SerialPortCommand(const std::function<bool(rd::SerialPortValues&)>& dialog) {
    // While collecting the stream keeps its port; the new values apply at the
    // next opening.
    const bool reopen = !m_collecting;
    // The port is closed before the dialog so it can be reopened with the new values; while
    // collecting, the open stream is left alone.
    if (reopen && m_link->IsOpen())
        m_link->Close();
    // The dialog's noBreak box is ticked when break mode is 0, and it is stored back as 0 or 1.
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
    // The port is reopened even when the dialog was cancelled, because it was closed above; it
    // then comes back with the old values.
    if (reopen)
        OpenAndConfigurePort();
    return accepted ? 1 : 0;
}
