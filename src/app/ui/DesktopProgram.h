#pragma once

// The desktop program's start-up and end, apart from main() so that tests
// can run it: the application object, the settings store, the built-in
// simulated instrument of "--port sim", the document and the main window.

#include "app/CDeployApp.h"
#include "app/CDeployDoc.h"
#include "app/ui/CMainFrame.h"
#include "app/ui/CQtUiHost.h"
#include "platform/SettingsStore.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CSimInstrument;

namespace rd::ui {

struct ProgramOptions {
    std::string port;         // --port DEV|sim; empty: the settings' port
    std::string settingsFile; // --settings FILE; empty: the per-user store
    bool quitAfterFirstPaint = false;
    int quitAfterSeconds = 0;   // --quit-after N: close the window after N s (demos)
    std::string screenshotFile; // --screenshot FILE: once collecting, save the screen and quit
    bool help = false;
    bool version = false;
    std::vector<std::string> params; // the system's own switches and the file
    std::string error;               // a usage error
};
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);
std::string ProgramUsage();

class DesktopProgram {
public:
    // instanceFolder: where the running copies are counted (tests: their own).
    explicit DesktopProgram(const ProgramOptions& options,
                            std::optional<std::filesystem::path> instanceFolder = {},
                            CMainFrame::Options frameOptions = {});
    ~DesktopProgram();

    // False with the reason when the simulated instrument could not start.
    bool Start(std::string& error);
    CMainFrame& Frame() { return *m_frame; }
    CDeployDoc& Document() { return *m_doc; }
    CDeployApp& App() { return m_app; }
    CSimInstrument* Simulator() { return m_sim.get(); }

private:
    ProgramOptions m_options;
    CMainFrame::Options m_frameOptions;
    CDeployApp m_app;
    std::unique_ptr<rd::SettingsStore> m_store;
    std::unique_ptr<CSimInstrument> m_sim;
    CQtUiHost m_host;
    std::unique_ptr<CDeployDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    std::string m_storedPort;   // "SerialPort" as the store had it
    std::string m_adjustedPort; // what --port put in its place
};

} // namespace rd::ui
