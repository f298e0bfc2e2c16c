#include "app/ui/DesktopProgram.h"

#include "CSimInstrument.h"
#include "SimLaunch.h"

namespace rd::ui {

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
    ProgramOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                options.error = arg + " needs a value";
                return;
            }
            into = args[++i];
        };
        if (arg == "--port" || arg == "-p")
            value(options.port);
        else if (arg.rfind("--port=", 0) == 0)
            options.port = arg.substr(7);
        else if (arg == "--settings")
            value(options.settingsFile);
        else if (arg.rfind("--settings=", 0) == 0)
            options.settingsFile = arg.substr(11);
        else if (arg == "--screenshot")
            value(options.screenshotFile);
        else if (arg == "--quit-after-first-paint")
            options.quitAfterFirstPaint = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg.rfind("--", 0) == 0)
            options.error = "unknown option " + arg;
        else
            options.params.push_back(arg);
    }
    return options;
}

std::string ProgramUsage() {
    return "usage: riverdesk [--port DEV|sim] [--settings FILE] [--quit-after-first-paint]\n"
           "                 [/x] [/prod] [/mag] [/s N | /r N] [/d] [/f] [/t] [/l] [/tm N] [/am "
           "N]\n"
           "                 [/b N] [/c[phu]] [/fs] [/so] [/q] [FILE.dep]\n"
           "  --port sim   run the built-in simulated instrument\n"
           "  switches may also begin with '-' (-s15)\n";
}

DesktopProgram::DesktopProgram(const ProgramOptions& options,
                               std::optional<std::filesystem::path> instanceFolder,
                               CMainFrame::Options frameOptions)
    : m_options(options), m_frameOptions(std::move(frameOptions)),
      m_app(instanceFolder ? *instanceFolder : rd::InstanceCounter::DefaultFolder()) {}

DesktopProgram::~DesktopProgram() {
    if (m_frame) {
        m_app.SetSavedPlacement(m_frame->CurrentPlacement());
        m_frame.reset(); // ends the command thread
    }
    if (m_doc) {
        // A --port of this run is not the user's saved choice.
        if (!m_adjustedPort.empty() && m_doc->Settings().serialPort == m_adjustedPort)
            m_doc->Settings().serialPort = m_storedPort;
        m_doc.reset(); // stops collection, closes the port, writes the settings
    }
    if (m_store)
        m_app.ExitInstance(*m_store);
    if (m_sim)
        m_sim->Stop();
}

bool DesktopProgram::Start(std::string& error) {
    m_app.InitInstance(m_options.params);
    m_store = std::make_unique<rd::SettingsStore>(
        m_options.settingsFile.empty() ? rd::DefaultSettingsPath()
                                       : std::filesystem::path(m_options.settingsFile));
    const std::string section = m_app.SettingsSection();
    m_storedPort = m_store->GetString(section, "SerialPort", "COM1");

    if (m_options.port == "sim") {
        const int stored = m_store->GetInt(section, "BaudRate", 9600);
        const auto baud = static_cast<std::uint32_t>(stored > 0 ? stored : 9600);
        bool unsupportedRate = false;
        m_sim = rd::sim::StartBuiltInInstrument(baud, error, unsupportedRate);
        if (!m_sim)
            return false;
        m_adjustedPort = m_sim->DevicePath();
    } else {
        m_adjustedPort = m_options.port;
    }

    CDeployDoc::Environment env;
    env.cmdLine = m_app.CmdLine();
    env.store = m_store.get();
    env.section = section;
    env.programName = m_app.ProgramName();
    env.versionText = m_app.VersionText();
    env.versionWord = m_app.VersionWord();
    // The main window opens the port on its command thread.
    env.openPortOnLoad = false;
    if (!m_adjustedPort.empty()) {
        const std::string port = m_adjustedPort;
        env.adjustSettings = [port](rd::DocumentSettings& settings) { settings.serialPort = port; };
    }
    m_doc = std::make_unique<CDeployDoc>(m_host, std::move(env));
    if (!m_frameOptions.store)
        m_frameOptions.store = m_store.get();
    m_frame = std::make_unique<CMainFrame>(m_app, *m_doc, m_host, m_frameOptions);
    m_frame->StartUp();
    const std::string file = m_app.CmdLine().fileName;
    if (!file.empty()) {
        // Behind the port opening on the command thread.
        m_frame->OpenDocumentFile(QString::fromStdString(file));
    }
    return true;
}

} // namespace rd::ui
