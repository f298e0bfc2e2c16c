// The raw terminal on the line, as the document sees it: the port is made
// ready, the terminal talks to it directly, and afterwards the port is left
// as the document keeps it between commands.

#include "app/CDeployDoc.h"

bool CDeployDoc::TerminalCommand(const std::function<void()>& terminal) {
    // While collecting, the stream reader owns the line.
    if (m_collecting)
        return false;
    if (!m_link->IsOpen() && !OpenAndConfigurePort() && !m_link->IsOpen())
        return false;
    m_host.SetPaneText(rd::kPaneConnection, rd::kConnectedText);
    terminal();
    m_host.SetPaneText(rd::kPaneConnection, rd::kDisconnectedText);
    // A modem call keeps its line: hanging up is the user's own command.
    if (!m_link->ModemConnected())
        m_link->Close();
    return true;
}
