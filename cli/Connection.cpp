/*
 * Turns the --port text and the settings store into a LineSettings, which Connection::Open then
 * follows. Open starts the simulated instrument when asked for, gives the link this connection's
 * console host and the instrument codes from the store, then opens and configures the device and
 * connects. By the state it finds, it either stops there, refuses, asks first, or brings the
 * instrument to command mode and reads its configuration. Every failure is printed through Fail or
 * UsageError and comes back as the exit status. The settings store is read again on each call of
 * ResolveLineSettings and in Open.
 */
#include "Connection.h"

#include "CSimInstrument.h"
#include "SimLaunch.h"
#include "app/DocumentSettings.h"
#include "link/CPdComm.h"
#include "platform/SettingsStore.h"

#include <cctype>

namespace cli {

// The checks run in order: empty, "sim", any text with a '/', an upper- or lower-case COM prefix,
// then everything else under /dev. For example, "COM3" gives /dev/ttyS2; "COM0", "COM257" and
// "COM3a" give nothing; "Com3" becomes /dev/Com3; and a bare "COM" becomes /dev/COM.
std::optional<PortChoice> ResolvePort(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    if (text == "sim")
        return PortChoice{"", true};
    if (text.find('/') != std::string::npos)
        return PortChoice{text, false};
    // COMn counts from 1, the serial devices from 0.
    if (text.size() > 3 && (text.rfind("COM", 0) == 0 || text.rfind("com", 0) == 0)) {
        const std::string digits = text.substr(3);
        long long number = 0;
        if (!std::all_of(digits.begin(), digits.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; }) ||
            !ParseInt(digits, number) || number < 1 || number > 256)
            return std::nullopt;
        return PortChoice{"/dev/ttyS" + std::to_string(number - 1), false};
    }
    return PortChoice{"/dev/" + text, false};
}

std::string SettingsStorePath(const CliContext& ctx) {
    return ctx.options.settingsFile.empty() ? rd::DefaultSettingsPath().string()
                                            : ctx.options.settingsFile;
}

LineSettings ResolveLineSettings(const CliContext& ctx) {
    const auto& options = ctx.options;
    const rd::SettingsStore store(SettingsStorePath(ctx));
    const rd::DocumentSettings settings =
        rd::LoadDocumentSettings(store, rd::SettingsSectionName(0), false);
    // A damaged store can hold any number: only a positive rate is taken.
    auto rate = [](int stored, std::uint32_t fallback) {
        return stored > 0 ? static_cast<std::uint32_t>(stored) : fallback;
    };
    LineSettings line;
    line.port = options.port.empty() ? settings.serialPort : options.port;
    line.baudRate = options.baud ? static_cast<std::uint32_t>(*options.baud)
                                 : rate(settings.baudRate, kDefaultBaudRate);
    line.highBaudRate = options.highBaud ? static_cast<std::uint32_t>(*options.highBaud)
                                         : rate(settings.highBaudRate, kDefaultHighBaudRate);
    // With --baud, the nominal rate equals it. Otherwise a positive stored nominal rate wins, with
    // the resolved rate as the fallback, e.g. a stored 19200 and 0 give 19200 for both.
    line.nominalBaudRate =
        options.baud ? line.baudRate : rate(settings.nominalBaudRate, line.baudRate);
    line.breakMode = settings.breakMode;
    return line;
}

Connection::Connection(CliContext& ctx)
    : m_ctx(ctx), m_host(ctx.err, ConsoleHostOptions{ctx.options.yes, ctx.options.quiet,
                                                     ctx.stdinIsTerminal, ctx.stderrIsTerminal}),
      m_link(std::make_unique<CPdComm>()) {}

// The explicit reset matters. Without it the link would be destroyed only after this body, which
// means after the simulated instrument it talks to has been stopped.
Connection::~Connection() {
    if (m_link->IsOpen())
        m_link->Disconnect();
    m_link.reset();
    if (m_sim)
        m_sim->Stop();
}

int Connection::FailWithLinkMessage(const std::string& fallback) {
    const std::string& text = m_link->LastMessage();
    return Fail(m_ctx, text.empty() ? fallback : text);
}

int Connection::Open() {
    const auto& options = m_ctx.options;
    const LineSettings line = ResolveLineSettings(m_ctx);
    if (line.port.empty())
        return UsageError(m_ctx, "no serial port: give --port DEV (a device path, a name such as "
                                 "ttyUSB0, COMn, or sim)");
    const auto port = ResolvePort(line.port);
    if (!port)
        return UsageError(m_ctx, "--port " + line.port + " names no serial port");
    m_baudRate = line.baudRate;
    m_highBaudRate = line.highBaudRate;

    if (port->isSim) {
        std::string error;
        bool unsupportedRate = false;
        // unsupportedRate tells apart a rate the simulator does not run at, which is a usage
        // error, from a start failure.
        m_sim = rd::sim::StartBuiltInInstrument(m_baudRate, error, unsupportedRate);
        if (!m_sim)
            return unsupportedRate ? UsageError(m_ctx, error)
                                   : Fail(m_ctx, "Unable to open port.\r" + error);
        m_devicePath = m_sim->DevicePath();
    } else {
        m_devicePath = port->device;
    }

    CPdComm& link = *m_link;
    // The link keeps a pointer to m_host; it stays valid because the destructor ends the link
    // before the members are destroyed.
    link.SetOwner(&m_host);
    // The command prints the failure itself, once, on stderr.
    link.SetShowMessages(0);
    // Problems in the stored codes are printed as warnings, and the connection goes on with what
    // was parsed.
    std::vector<std::string> codeProblems;
    link.SetCodes(rd::ParseInstrumentCodes(
        rd::LoadDocumentSettings(rd::SettingsStore(SettingsStorePath(m_ctx)),
                                 rd::SettingsSectionName(0), false),
        codeProblems));
    for (const std::string& problem : codeProblems)
        m_ctx.err << WithLineBreaks(problem) << "\n";
    link.SetAutoConnectEnabled(options.noSearch ? 0 : 1);
    link.SetBreakMode(line.breakMode);
    if (!link.Open(m_devicePath)) {
        const std::string reason = rd::OpenFailureReason(link.LastError());
        return Fail(m_ctx, "Unable to open port.\r" + m_devicePath +
                               (reason.empty() ? std::string() : "\r" + reason));
    }
    if (!link.SetBaudRate(m_baudRate))
        return Fail(m_ctx, "Could not configure port.");
    link.SetNominalBaudRate(line.nominalBaudRate);
    if (!link.Connect()) {
        link.CloseProgress();
        return FailWithLinkMessage("Connection failed.");
    }
    link.CloseProgress();

    // Command mode ends the open at once, without reading the configuration, and a boot-loader
    // state fails. Collecting data needs a yes, and a no returns failure without a message. Any
    // other state goes on to command mode and the configuration read.
    const int state = link.State();
    if (state == CPdComm::kStateCommand)
        return kExitOk;
    if (state == CPdComm::kStateBootLoader)
        return Fail(m_ctx, "The firmware upgrade was not completed.\rPlease try upgrading again.");
    if ((state == CPdComm::kStateMeasuring || state == CPdComm::kStateInterrupted) &&
        !m_host.AskYesNo("The instrument is collecting data.\rDo you want to stop data "
                         "collection?"))
        return kExitFailed;
    if (!link.SetCommandMode())
        return Fail(m_ctx, "Unable to enter command mode!\r" + link.LastMessage());
    if (!link.ReadAllConfig())
        return Fail(m_ctx, "Unable read instrument configuration!\r" + link.LastMessage());
    return kExitOk;
}

} // namespace cli
