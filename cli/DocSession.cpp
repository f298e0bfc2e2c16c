/*
 * Opens the deployment commands' document and reports its outcome. DocSession owns the console
 * host, the optional simulated instrument, the settings store and the CDeployDoc. Open resolves
 * the line settings and the port, starts the simulator for "sim", then builds the document, whose
 * construction opens the port. LoadPlan and PrintDeploymentOutcome then work on that document; the
 * latter prints either a JSON object or the plain summary followed by the log-file line.
 */
#include "DocSession.h"

#include "CSimInstrument.h"
#include "CliTime.h"
#include "Report.h"
#include "SimLaunch.h"
#include "app/CDeployDoc.h"

namespace cli {

namespace {

// The summary's "\r\n" line ends as "\n".
std::string UnixLines(const std::string& text) {
    // A "\r" is dropped only when a "\n" follows it, so "a\r\nb\r" becomes "a\nb\r" and a lone
    // "\r" stays.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

} // namespace

DocSession::DocSession(CliContext& ctx)
    : m_ctx(ctx), m_host(ctx.err, ConsoleHostOptions{ctx.options.yes, ctx.options.quiet,
                                                     ctx.stdinIsTerminal, ctx.stderrIsTerminal}) {}

DocSession::~DocSession() {
    // Member destruction runs only after this body, so without the explicit reset Stop would be
    // called while the document still held the line; resetting first ends the document before the
    // simulator stops.
    m_doc.reset();
    if (m_sim)
        m_sim->Stop();
}

int DocSession::Open() {
    const LineSettings line = ResolveLineSettings(m_ctx);
    if (line.port.empty())
        return UsageError(m_ctx, "no serial port: give --port DEV (a device path, a name such as "
                                 "ttyUSB0, COMn, or sim)");
    const auto port = ResolvePort(line.port);
    if (!port)
        return UsageError(m_ctx, "--port " + line.port + " names no serial port");
    std::string device = port->device;
    if (port->isSim) {
        std::string error;
        bool unsupportedRate = false;
        m_sim = rd::sim::StartBuiltInInstrument(line.baudRate, error, unsupportedRate);
        // An unsupported baud rate is an error in the user's options and goes out as a usage
        // error. Any other start failure prints the port-open text, with the simulator's error
        // after a "\r" line break.
        if (!m_sim)
            return unsupportedRate ? UsageError(m_ctx, error)
                                   : Fail(m_ctx, "Unable to open port.\r" + error);
        // From here the document opens the simulator's device path instead of the name "sim".
        device = m_sim->DevicePath();
    }

    // Kept for the document's lifetime: it reads the settings once, and the
    // calibrations keep the magnetometer's first turn in the store.
    m_store = std::make_unique<rd::SettingsStore>(SettingsStorePath(m_ctx));
    CDeployDoc::Environment env;
    env.store = m_store.get();
    env.saveSettingsOnExit = false;
    env.writeCommLog = false;
    env.autoConnect = !m_ctx.options.noSearch;
    const bool baudGiven = m_ctx.options.baud.has_value();
    // The lambda captures Open's locals (device, line, baudGiven) by reference, so it is only
    // valid to call while Open is running.
    env.adjustSettings = [&](rd::DocumentSettings& settings) {
        settings.serialPort = device;
        settings.baudRate = static_cast<int>(line.baudRate);
        // The stored nominal rate is kept unless --baud was given or the stored value is zero or
        // negative. For example, a stored 9600 with no --baud stays 9600, while the current rate
        // becomes line.baudRate.
        if (baudGiven || settings.nominalBaudRate <= 0)
            settings.nominalBaudRate = static_cast<int>(line.baudRate);
        settings.highBaudRate = static_cast<int>(line.highBaudRate);
    };
    m_doc = std::make_unique<CDeployDoc>(m_host, std::move(env));
    // The constructor reports its own open or configure failure through the host; here only the
    // link's open state is checked.
    if (!m_doc->Link().IsOpen())
        return kExitFailed; // "Unable to open port." / "Unable to configure port." printed
    return kExitOk;
}

bool LoadPlan(CDeployDoc& doc, const std::string& path) {
    return doc.OnOpenDocument(path);
}

void PrintDeploymentOutcome(CliContext& ctx, CDeployDoc& doc, const std::string& kind) {
    const auto& outcome = doc.LastOutcome();
    // In JSON mode the object is printed whether or not the deployment succeeded, with empty log
    // and saved-file paths as null. The text form prints nothing for a failed deployment.
    if (ctx.options.json) {
        Json json = Json::MakeObject();
        json.Set("deployment", kind);
        json.Set("succeeded", outcome.succeeded);
        json.Set("cancelled", outcome.cancelled);
        json.Set("name", doc.Plan().deploymentName);
        json.Set("current_time", IsoTimeJson(outcome.currentTime));
        json.Set("start_time", IsoTimeJson(outcome.startTime));
        json.Set("start_now", outcome.startNow);
        json.Set("log_file", outcome.logPath.empty() ? Json() : Json(outcome.logPath));
        json.Set("log_written", outcome.logWritten);
        json.Set("saved_deployment_file",
                 outcome.savedDeploymentFile.empty() ? Json() : Json(outcome.savedDeploymentFile));
        json.Set("summary", UnixLines(outcome.summary));
        ctx.out << json.Dump() << "\n";
        return;
    }
    if (!outcome.succeeded)
        return;
    ctx.out << UnixLines(outcome.summary);
    ctx.out << "Deployment log file: " << outcome.logPath
            << (outcome.logWritten ? "" : " (not written)") << "\n";
}

} // namespace cli
