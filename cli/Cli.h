#pragma once

// riverdesk-cli: global options, the command table and the helpers every
// command shares. Commands live in their own files (CmdInfo.cpp, ...) and are
// listed in Commands.cpp.

#include "Args.h"
#include "Json.h"

#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cli {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct GlobalOptions {
    std::string port;                  // empty: the settings' "SerialPort"
    std::optional<long long> baud;     // empty: the settings' "BaudRate"
    std::optional<long long> highBaud; // empty: the settings' "HighBaudRate"
    bool json = false;
    bool yes = false;
    bool quiet = false;
    bool noSearch = false;
    std::string settingsFile; // empty: the per-user store
};

struct CliContext {
    GlobalOptions options;
    std::ostream& out;
    std::ostream& err;
    bool stdinIsTerminal = false;
    bool stderrIsTerminal = false;
};

struct Command {
    const char* name;
    const char* synopsis; // e.g. "convert FILE... [--folder DIR]"
    const char* summary;
    std::vector<OptionSpec> (*options)();
    int (*run)(CliContext& ctx, const Args& args);
};

std::span<const Command> Commands();

// Whether questions can be asked (stdin) and progress drawn (stderr).
struct Terminals {
    bool stdinIsTerminal = false;
    bool stderrIsTerminal = false;
};

// The whole program; argv without the program name. Returns the exit status.
// The first form looks at the process's own stdin and stderr.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           Terminals terminals);

// Prints a failure text of the system on stderr, each "\r" as a line break,
// and returns kExitFailed.
int Fail(CliContext& ctx, const std::string& text);
// Prints a usage error and returns kExitUsage.
int UsageError(CliContext& ctx, const std::string& text);

// The system's "\r" line separators as "\n".
std::string WithLineBreaks(const std::string& text);

} // namespace cli
