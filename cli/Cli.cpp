/*
 * Runs the whole command line. RunCli wraps stdout and stderr in watchers, then RunCommandLine
 * does the work. It parses the global options with unknown words kept, locates the command word
 * among what is left, and parses the remaining words against that command's own specs before
 * calling its run function. Afterwards, in JSON mode, a failed run that printed nothing on stdout
 * gets a fallback document built from the kept tail of stderr. Fail and UsageError print the texts
 * that map to exit statuses 1 and 2.
 */
#include "Cli.h"

#include "OutputWatch.h"
#include "rd/Version.h"

#include <iostream>
#include <unistd.h>

namespace cli {

namespace {

constexpr const char* kVersion = "riverdesk-cli " RD_VERSION_STRING;

// Any argument matching one of these is taken by the global parse wherever it stands, including
// after the command name.
std::vector<OptionSpec> GlobalOptionSpecs() {
    return {
        {"port", 'p', true, false, "DEV", "serial device, bare name, COMn, or sim"},
        {"baud", 'b', true, false, "N", "configuration baud rate"},
        {"high-baud", 0, true, false, "N", "recorder download / upgrade rate"},
        {"json", 0, false, false, "", "print one JSON document on stdout"},
        {"yes", 'y', false, false, "", "answer Yes to every question"},
        {"quiet", 'q', false, false, "", "no progress bars"},
        {"no-search", 0, false, false, "", "do not search the baud rate"},
        {"settings", 0, true, false, "FILE", "settings store to use"},
        {"help", 'h', false, false, "", "show help"},
        {"version", 0, false, false, "", "show the version"},
    };
}

// Command names are padded to 14 columns, so longer names push their summary to the right.
std::string Usage() {
    std::string text =
        "Usage: riverdesk-cli [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGS]\n\nCommands:\n";
    for (const auto& c : Commands()) {
        std::string left = std::string("  ") + c.name;
        left.resize(14, ' ');
        text += left + c.summary + "\n";
    }
    text += "\nGlobal options:\n" + OptionHelp(GlobalOptionSpecs());
    text += "\nExit status: 0 success, 1 the operation failed, 2 usage error.\n";
    return text;
}

std::string CommandHelp(const Command& c) {
    std::string text =
        std::string("Usage: riverdesk-cli ") + c.synopsis + "\n\n" + c.summary + "\n";
    const auto specs = c.options();
    if (!specs.empty())
        text += "\nOptions:\n" + OptionHelp(specs);
    return text;
}

// An absent option leaves out unset and succeeds. "0", "-3" and "abc" fail.
bool ParseBaud(const std::optional<std::string>& text, std::optional<long long>& out) {
    if (!text)
        return true;
    long long v = 0;
    if (!ParseInt(*text, v) || v <= 0)
        return false;
    out = v;
    return true;
}

} // namespace

// For example, "a\r\nb\rc" becomes "a\nb\nc". A lone "\n" is kept as it is.
std::string WithLineBreaks(const std::string& text) {
    // "\r" separates lines in the system's texts; a "\r\n" (the deployment
    // summary) is one line end too.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

int Fail(CliContext& ctx, const std::string& text) {
    ctx.err << WithLineBreaks(text) << "\n";
    return kExitFailed;
}

int UsageError(CliContext& ctx, const std::string& text) {
    ctx.err << "riverdesk-cli: " << text << "\n(see riverdesk-cli --help)\n";
    return kExitUsage;
}

namespace {
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   Terminals terminals, bool& json);
} // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Questions need stdin to be a terminal, and progress needs stderr to be one.
    return RunCli(args, out, err, {isatty(STDIN_FILENO) == 1, isatty(STDERR_FILENO) == 1});
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           Terminals terminals) {
    // Whatever a command did, with --json stdout ends up holding one
    // document: a failure that printed none gets {"ok": false, "error": ...}.
    constexpr std::size_t kErrorTailBytes = 8192;
    // The stdout watch is only asked whether anything was written. The stderr watch keeps up to
    // kErrorTailBytes of the end for the error text.
    OutputWatch outWatch(out.rdbuf(), 0);
    OutputWatch errWatch(err.rdbuf(), kErrorTailBytes);
    std::ostream watchedOut(&outWatch);
    std::ostream watchedErr(&errWatch);
    bool json = false;
    const int status = RunCommandLine(args, watchedOut, watchedErr, terminals, json);
    watchedOut.flush();
    watchedErr.flush();
    // json is set only after the global parse succeeds, so a global usage error gets no document
    // even when --json was given.
    if (json && status != kExitOk && !outWatch.Written()) {
        Json document = Json::MakeObject();
        document.Set("ok", false);
        const std::string error = FailureTextOf(errWatch.Tail());
        // The error is JSON null when no failure text can be drawn from the stderr tail.
        document.Set("error", error.empty() ? Json() : Json(error));
        out << document.Dump() << "\n";
    }
    out.flush();
    return status;
}

namespace {

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   Terminals terminals, bool& json) {
    const Args global(args, GlobalOptionSpecs(), /*keepUnknown=*/true);
    CliContext ctx{{}, out, err, terminals.stdinIsTerminal, terminals.stderrIsTerminal};
    if (!global.Ok())
        return UsageError(ctx, global.Error());

    auto& o = ctx.options;
    o.json = global.Has("json");
    json = o.json;
    o.port = global.Value("port").value_or("");
    // "--port=" is rejected here rather than falling back to the settings' port.
    if (global.Has("port") && o.port.empty())
        return UsageError(ctx, "--port needs a device (a path, a name such as ttyUSB0, COMn, "
                               "or sim)");
    if (global.Has("settings") && global.Value("settings").value_or("").empty())
        return UsageError(ctx, "--settings needs a file");
    o.settingsFile = global.Value("settings").value_or("");
    o.yes = global.Has("yes");
    o.quiet = global.Has("quiet");
    o.noSearch = global.Has("no-search");
    // Baud values are validated before --version is handled, so a bad --baud is an error even with
    // --version.
    if (!ParseBaud(global.Value("baud"), o.baud))
        return UsageError(ctx, "--baud needs a positive number");
    if (!ParseBaud(global.Value("high-baud"), o.highBaud))
        return UsageError(ctx, "--high-baud needs a positive number");

    if (global.Has("version")) {
        out << kVersion << "\n";
        return kExitOk;
    }
    const auto& rest = global.Rest();
    std::size_t commandIndex = 0;
    // Skips unknown options standing before the command word, and stops at "-", "--" or the first
    // plain word. In "--folder out convert", the value "out" is taken as the command.
    while (commandIndex < rest.size() && rest[commandIndex].rfind("-", 0) == 0 &&
           rest[commandIndex] != "-" && rest[commandIndex] != "--")
        ++commandIndex;
    // "--" before the command only ends the global options.
    std::vector<std::string> restAfterEnd;
    // A "--" before the command is removed so that the following word becomes the command: ["--",
    // "convert", "f"] selects convert. A later "--" stays for the command's own parse.
    if (commandIndex < rest.size() && rest[commandIndex] == "--") {
        restAfterEnd.assign(rest.begin(), rest.end());
        restAfterEnd.erase(restAfterEnd.begin() + static_cast<long>(commandIndex));
    }
    const auto& words = restAfterEnd.empty() ? rest : restAfterEnd;
    if (commandIndex == words.size()) {
        if (global.Has("help")) {
            out << Usage();
            return kExitOk;
        }
        return UsageError(ctx, "no command given");
    }
    const std::string& name = words[commandIndex];
    const Command* command = nullptr;
    for (const auto& c : Commands())
        if (name == c.name)
            command = &c;
    if (!command)
        return UsageError(ctx, "unknown command '" + name + "'");
    // This is checked after the command is found, so "--help bogus" gives an unknown-command
    // error.
    if (global.Has("help")) {
        out << CommandHelp(*command);
        return kExitOk;
    }
    // Options skipped before the command word come first, then the words after it. The command
    // word itself is dropped.
    std::vector<std::string> commandArgs(words.begin(),
                                         words.begin() + static_cast<long>(commandIndex));
    commandArgs.insert(commandArgs.end(), words.begin() + static_cast<long>(commandIndex) + 1,
                       words.end());
    // Without keepUnknown, any word not in the command's specs is a usage error.
    const Args parsed(commandArgs, command->options());
    if (!parsed.Ok())
        return UsageError(ctx, parsed.Error());
    return command->run(ctx, parsed);
}

} // namespace

} // namespace cli
