// The main window's maintenance commands: the raw terminal on the line and
// the firmware upgrade. Both run on the command thread like every command
// that talks to the instrument; the upgrade's file dialog, warning and
// progress window come through the host.

#include "app/ui/CMainFrame.h"

#include "app/CDeployDoc.h"
#include "terminal/ui/TerminalEmulator.h"

#include <QAction>

void CMainFrame::CreateMaintenanceActions() {
    CDeployDoc& doc = m_doc;
    AddAction(Command::TerminalEmulator, "&Terminal Emulator...", QKeySequence("Alt+T"),
              [this, &doc] { OpenTerminal(this, doc, *this); });
    AddAction(Command::FirmwareUpgrade, "&Firmware Upgrade...", {},
              [this, &doc] { RunDocCommand([&doc] { doc.FirmwareUpgradeCommand(); }); });
}
