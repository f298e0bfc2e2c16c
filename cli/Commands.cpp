#include "Cli.h"

namespace cli {

// Each command's options and runner live in its Cmd*.cpp file; declare them
// here with RD_COMMAND(Name) and add one row to the table.
#define RD_COMMAND(name)                                                                           \
    std::vector<OptionSpec> name##Options();                                                       \
    int name##Run(CliContext& ctx, const Args& args);

// RD_COMMAND(Info)

std::span<const Command> Commands() {
    // Keep in the order of the help text.
    static const std::vector<Command> commands = {
        // {"info", "info", "connects and prints identity, state, clock, battery and configuration",
        //  InfoOptions, InfoRun},
    };
    return commands;
}

} // namespace cli
