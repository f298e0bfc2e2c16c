/*
 * Parses the command line and runs the desktop program's start-up and shut-down in a fixed order.
 * ParseProgramOptions turns the arguments into ProgramOptions and keeps each word that is not one
 * of its options as a param for the application object. Start creates the settings store and, for
 * "--port sim", the simulated instrument. It then builds the document with the port override, then
 * the main window, and finally opens a file named on the command line. The destructor works in
 * reverse: window placement and frame first, then the document after the saved port is put back,
 * then the application's exit with the store, and last the simulator.
 */
#include "app/ui/DesktopProgram.h"

#include "data/ui/CRecordedDataWnd.h"

#include "CSimInstrument.h"
#include "SimLaunch.h"

#include <charconv>

namespace rd::ui {

namespace {

constexpr int kSimulatedRecorderFiles = 2;

// Valid only when the whole text is a decimal integer of at least 1. "30" gives 30, while "30s",
// "", "0" and "-5" set error.
int ParseSeconds(const std::string& text, const std::string& option, std::string& error) {
    int seconds = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (status != std::errc() || end != text.data() + text.size() || seconds < 1)
        error = option + " needs a number of seconds, not " + text;
    return seconds;
}

} // namespace

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
    ProgramOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument and advances i so the loop skips it. At the end of args it sets
        // error and leaves into unchanged. Parsing goes on after an error, so a later error
        // replaces an earlier one.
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
        else if (arg == "--quit-after") {
            std::string seconds;
            value(seconds);
            // The number is parsed only when the value was present, so a trailing "--quit-after"
            // reports a missing value, not a bad number.
            if (options.error.empty())
                options.quitAfterSeconds = ParseSeconds(seconds, arg, options.error);
        } else if (arg == "--quit-after-first-paint")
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
    return "Usage: riverdesk [OPTIONS] [SWITCHES] [FILE.dep | FILE.qrv]\n"
           "\n"
           "Desktop program for a bank-mounted acoustic Doppler current meter: plan and\n"
           "start deployments, retrieve the recorder, convert data, watch live data.\n"
           "A deployment file (.dep) opens as the document; a recorded data file (.qrv,\n"
           ".trn) opens in a window of its own with its charts.\n"
           "\n"
           "Options:\n"
           "  --port DEV|sim     serial port for this run (the saved one is kept);\n"
           "                     sim runs the built-in simulated instrument\n"
           "  --settings FILE    settings store to use instead of the user's own\n"
           "  --quit-after-first-paint\n"
           "                     quit once the window has been painted\n"
           "  --screenshot FILE  once collecting on-line, save the screen to FILE and quit\n"
           "  --quit-after N     close the window after N seconds (demonstrations)\n"
           "  --report FILE --html OUT\n"
           "                     write the quality report of a recorded file with its\n"
           "                     charts as an HTML page, without a window, and exit\n"
           "  -h, --help         show this help and exit\n"
           "      --version      show the version and exit\n"
           "\n"
           "Switches (begin with / or -, numbers follow at once: /s15, -s15):\n"
           "  /x        expert mode\n"
           "  /sN, /rN  start on-line collection automatically at the next multiple of\n"
           "            N minutes past the hour (1..59)\n"
           "  /d        the automatic start is Start With Recorder\n"
           "  /f        the automatic start records to file too\n"
           "  /t        the automatic start sets the instrument clock\n"
           "  /l        listen mode: read the stream without commanding the instrument\n"
           "  /c[phu]   write a .pcf file beside each saved deployment file\n"
           "  /tmN      acknowledge wait and read time-out of N seconds\n"
           "  /amN      keep the line rate fixed\n"
           "  /bN       stream buffers of N kilobytes\n"
           "  /prod     production mode\n"
           "  /mag      magnetometer calibration in the menu (with /prod)\n"
           "  /fs, /so, /q, /h, /a, /eb, /do, /pcN\n"
           "            further service switches\n";
}

DesktopProgram::DesktopProgram(const ProgramOptions& options,
                               std::optional<std::filesystem::path> instanceFolder,
                               CMainFrame::Options frameOptions)
    : m_options(options), m_frameOptions(std::move(frameOptions)),
      m_app(instanceFolder ? *instanceFolder : rd::InstanceCounter::DefaultFolder()) {}

// The placement is read from the frame, so it is saved before the frame is destroyed.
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
    // The simulator stops last, after the document has closed its port on the simulator's device.
    if (m_sim)
        m_sim->Stop();
}

bool DesktopProgram::Start(std::string& error) {
    // The params go to the application object before its section, command line and names are read
    // below.
    m_app.InitInstance(m_options.params);
    m_store = std::make_unique<rd::SettingsStore>(
        m_options.settingsFile.empty() ? rd::DefaultSettingsPath()
                                       : std::filesystem::path(m_options.settingsFile));
    const std::string section = m_app.SettingsSection();
    // "COM1" is used when the store has no entry; the value is kept so the destructor can put it
    // back.
    m_storedPort = m_store->GetString(section, "SerialPort", "COM1");

    if (m_options.port == "sim") {
        const int stored = m_store->GetInt(section, "BaudRate", 9600);
        // A stored rate of 0 or less falls back to 9600.
        const auto baud = static_cast<std::uint32_t>(stored > 0 ? stored : 9600);
        bool unsupportedRate = false;
        // Earlier deployments on its recorder, so that the retrieval can be
        // tried too.
        m_sim =
            rd::sim::StartBuiltInInstrument(baud, error, unsupportedRate, kSimulatedRecorderFiles);
        // StartBuiltInInstrument has filled error, and Start returns it to the caller.
        if (!m_sim)
            return false;
        m_adjustedPort = m_sim->DevicePath();
    } else {
        // An empty port means no override, so the document keeps the saved port.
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
        // The lambda captures its own copy of the port.
        env.adjustSettings = [port](rd::DocumentSettings& settings) { settings.serialPort = port; };
    }
    m_doc = std::make_unique<CDeployDoc>(m_host, std::move(env));
    // A store the caller put in frameOptions is kept; otherwise the frame gets the program's
    // store.
    if (!m_frameOptions.store)
        m_frameOptions.store = m_store.get();
    m_frame = std::make_unique<CMainFrame>(m_app, *m_doc, m_host, m_frameOptions);
    m_frame->StartUp();
    const std::string file = m_app.CmdLine().fileName;
    // A recorded data file opens in a window of its own; any other non-empty name opens as the
    // document.
    if (IsRecordedDataFile(QString::fromStdString(file))) {
        m_frame->OpenRecordedFile(QString::fromStdString(file));
    } else if (!file.empty()) {
        // Behind the port opening on the command thread.
        m_frame->OpenDocumentFile(QString::fromStdString(file));
    }
    return true;
}

} // namespace rd::ui
