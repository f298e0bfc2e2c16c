// terminal: the raw terminal on the line. The port is opened and set to the
// configuration rate, nothing is sent until asked. --send lines, the
// --command-file and --break go out in that order; then, on a terminal,
// keys go to the port (Ctrl+] ends) with the console in raw mode, restored
// on every way out (Ctrl+], Ctrl+C, a vanished port); without a terminal what
// arrives is printed for --duration seconds.

#include "CSimInstrument.h"
#include "Connection.h"
#include "Interrupt.h"
#include "app/DocumentSettings.h"
#include "link/CPdComm.h"
#include "platform/SettingsStore.h"
#include "terminal/TerminalSession.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace cli {

// TerminalRun resolves the line, starts the simulated instrument for "sim", and opens a CPdComm
// joined to a TerminalSession. The session passes sent and received text to a ConsoleDisplay. The
// session's reader thread calls Show and the main thread calls Flush, so both take the display's
// mutex, and the lost-port flag is atomic. Teardown keeps a fixed order: session stopped, display
// flushed, link closed, and the simulated instrument stopped only after the block ends.
std::vector<OptionSpec> TerminalOptions() {
    return {
        {"binary", 0, false, false, "", "show received bytes as a hexadecimal dump"},
        {"hex", 0, false, false, "", "--send lines are hexadecimal digits"},
        {"echo", 0, false, false, "", "show what is sent"},
        {"log", 0, true, false, "FILE", "write the received bytes to FILE"},
        {"send", 0, true, true, "LINE", "send a command line (text is sent upper case)"},
        {"command-file", 0, true, false, "FILE", "play a command file (.pdc)"},
        {"break", 0, false, false, "", "send the break (wake) after the lines and the file"},
        {"duration", 0, true, false, "S", "without a terminal: seconds to print (default 2)"},
    };
}

namespace {

// Each raw byte read from stdin is compared with this; Interactive ends on it instead of sending
// it to the port.
constexpr std::uint8_t kCtrlRightBracket = 0x1D;

// Writes the terminal's text to stdout. On a terminal in colour, with
// removals as backspaces; otherwise whole lines, "\n" line ends, the
// partial last line rewritten in place until it is complete.
class ConsoleDisplay : public rd::terminal::ITerminalDisplay {
public:
    ConsoleDisplay(std::ostream& out, bool terminal) : m_out(out), m_terminal(terminal) {}
    void Show(const rd::terminal::DisplayUpdate& update,
              rd::terminal::Direction direction) override {
        // Show comes from the session's reader thread and Flush from the main thread, so both hold
        // this lock while they touch m_tail and the stream.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_terminal) {
            for (std::size_t i = 0; i < update.removeChars; ++i)
                m_out << "\b \b";
            // Received text is shown in red and sent text in blue, with the colour reset after
            // every piece.
            m_out << (direction == rd::terminal::Direction::Incoming ? "\x1b[31m" : "\x1b[34m")
                  << update.text << "\x1b[0m" << std::flush;
            return;
        }
        // Removals reach only the unfinished line kept in m_tail; lines that are already printed
        // stay as they are.
        for (std::size_t i = 0; i < update.removeChars && !m_tail.empty(); ++i)
            PopCharacter();
        m_tail += update.text;
        // Everything up to the last CRLF is printed and removed, e.g. a tail of "OK\r\nRE" prints
        // "OK\n" and keeps "RE" for later updates.
        const auto end = m_tail.rfind("\r\n");
        if (end == std::string::npos)
            return;
        m_out << UnixLines(m_tail.substr(0, end + 2)) << std::flush;
        m_tail.erase(0, end + 2);
    }
    void PortLost() override { m_lost = true; }
    bool Lost() const { return m_lost.load(); }
    void Flush() {
        std::lock_guard<std::mutex> guard(m_lock);
        // The unfinished line, if any, is printed with a newline of its own so the output ends on
        // a line end.
        if (!m_terminal && !m_tail.empty())
            m_out << UnixLines(m_tail) << "\n";
        m_tail.clear();
        m_out << std::flush;
    }

private:
    // Only a CR directly followed by LF is dropped and a lone CR stays, e.g. "A\r\nB\r" becomes
    // "A\nB\r".
    static std::string UnixLines(const std::string& text) {
        std::string lines;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
                lines += text[i];
        return lines;
    }
    // Removes one UTF-8 character by stepping back over continuation bytes (top bits 10) to its
    // lead byte. The caller makes sure m_tail is not empty, because size() - 1 would wrap.
    void PopCharacter() {
        std::size_t at = m_tail.size() - 1;
        while (at > 0 && (static_cast<unsigned char>(m_tail[at]) & 0xC0) == 0x80)
            --at;
        m_tail.erase(at);
    }
    std::ostream& m_out;
    bool m_terminal;
    std::mutex m_lock;
    std::string m_tail;
    std::atomic<bool> m_lost{false};
};

// Raw mode for the console while it lives; Ctrl+C still interrupts.
class RawConsole {
public:
    RawConsole() {
        // When stdin is not a terminal this fails and the console is left alone; m_active stays
        // false, so the destructor restores nothing.
        if (tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios raw = m_saved;
        // Clearing IXON lets Ctrl+S and Ctrl+Q reach the port, and clearing ICRNL sends Enter as
        // CR instead of LF.
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
        // ISIG stays set, which is why Ctrl+C still raises the interrupt.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        m_active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawConsole() {
        if (m_active)
            tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
    RawConsole(const RawConsole&) = delete;
    RawConsole& operator=(const RawConsole&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

void Interactive(rd::terminal::TerminalSession& session, ConsoleDisplay& display,
                 std::ostream& err) {
    err << "Terminal: keys go to the instrument; Ctrl+] ends.\r\n" << std::flush;
    RawConsole raw;
    // The 100 ms poll timeout makes the loop check Ctrl+C and both lost-port flags at least ten
    // times a second, even when no keys arrive.
    while (!InterruptRequested() && !display.Lost() && !session.PortIsLost()) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0)
            continue;
        std::uint8_t key = 0;
        if (read(STDIN_FILENO, &key, 1) != 1)
            break;
        if (key == kCtrlRightBracket)
            break;
        session.TypeKey(key);
    }
}

} // namespace

int TerminalRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "terminal takes no arguments");
    double durationSeconds = 2.0;
    // A value that does not parse or is negative is a usage error, e.g. "-1" is refused while "0"
    // is taken.
    if (const auto value = args.Value("duration");
        value && (!ParseDouble(*value, durationSeconds) || durationSeconds < 0))
        return UsageError(ctx, "--duration needs a number of seconds");

    const LineSettings line = ResolveLineSettings(ctx);
    if (line.port.empty())
        return UsageError(ctx, "no serial port: give --port DEV (a device path, a name such as "
                               "ttyUSB0, COMn, or sim)");
    const auto port = ResolvePort(line.port);
    if (!port)
        return UsageError(ctx, "--port " + line.port + " names no serial port");
    std::unique_ptr<CSimInstrument> sim;
    std::string device = port->device;
    if (port->isSim) {
        if (!rd::sim::IsSupportedBaudRate(line.baudRate))
            return UsageError(ctx, "the simulated instrument does not run at " +
                                       std::to_string(line.baudRate) + " baud");
        rd::sim::Options options;
        options.baudRate = line.baudRate;
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        if (!sim->Start(error))
            return Fail(ctx, "Unable to open port.\r" + error);
        device = sim->DevicePath();
    }
    const rd::DocumentSettings settings = rd::LoadDocumentSettings(
        rd::SettingsStore(SettingsStorePath(ctx)), rd::SettingsSectionName(0), false);

    int status = kExitOk;
    {
        // The enclosing block ends the link, the display and the session before the simulated
        // instrument is stopped below.
        CPdComm link;
        link.SetShowMessages(0);
        link.SetBreakMode(settings.breakMode);
        if (!link.Open(device))
            return Fail(ctx, "Unable to open port.");
        if (!link.SetBaudRate(line.baudRate))
            return Fail(ctx, "Unable to configure port.");
        link.SetNominalBaudRate(line.baudRate);

        // Colour and backspaces are used only when stdout is a terminal and the context writes to
        // std::cout; any other stream gets whole lines.
        const bool outIsTerminal = isatty(STDOUT_FILENO) == 1 && &ctx.out == &std::cout;
        ConsoleDisplay display(ctx.out, outIsTerminal);
        rd::terminal::TerminalSession session(link, display);
        session.SetOptions({args.Has("echo"), args.Has("binary"), args.Has("hex")});
        if (!session.Start())
            return Fail(ctx, "Unable to open port.");
        InterruptGuard interrupts;
        std::string error;
        // A failure from here on sets status. That skips the later sends and the interaction but
        // still runs the teardown after them.
        if (const auto log = args.Value("log"); log && !session.StartLog(*log, error))
            status = Fail(ctx, error);
        for (const std::string& text : args.Values("send"))
            if (status == kExitOk && !session.SendCommandLine(text))
                status = Fail(ctx, "Unable to write to the port.");
        if (const auto file = args.Value("command-file");
            status == kExitOk && file && !session.SendCommandFile(*file, error))
            status = Fail(ctx, error);
        if (status == kExitOk && args.Has("break"))
            session.SendBreak();

        if (status == kExitOk && ctx.stdinIsTerminal) {
            Interactive(session, display, ctx.err);
        } else if (status == kExitOk) {
            // The seconds become whole milliseconds, e.g. 2.0 gives 2000 ms and 0.0005 gives 0.
            const auto until =
                std::chrono::steady_clock::now() +
                std::chrono::milliseconds(static_cast<long long>(durationSeconds * 1000.0));
            // Printing happens on the reader thread; this thread only waits
            // for the end of the time, a Ctrl+C or a lost port.
            while (std::chrono::steady_clock::now() < until && !InterruptRequested() &&
                   !session.PortIsLost())
                poll(nullptr, 0, 50);
        }
        // The session is stopped before the display flushes its unfinished line.
        session.Stop();
        display.Flush();
        // A port lost during the run makes the exit status a failure even when everything before
        // it succeeded.
        if (session.PortIsLost())
            status = Fail(ctx, "The serial port is no longer available.");
        link.Close();
    }
    if (sim)
        sim->Stop();
    return status;
}

} // namespace cli
