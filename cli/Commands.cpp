#include "Cli.h"

namespace cli {

// Each command's options and runner live in its Cmd*.cpp file; declare them
// here with RD_COMMAND(Name) and add one row to the table.
#define RD_COMMAND(name)                                                                           \
    std::vector<OptionSpec> name##Options();                                                       \
    int name##Run(CliContext& ctx, const Args& args);

RD_COMMAND(Info)
RD_COMMAND(Clock)
RD_COMMAND(Plan)
RD_COMMAND(Convert)

std::span<const Command> Commands() {
    // Keep in the order of the help text.
    static const std::vector<Command> commands = {
        {"info", "info", "connects and prints identity, state, clock, battery and configuration",
         InfoOptions, InfoRun},
        {"clock", "clock [--set [TIME]]",
         "prints the instrument clock and its difference to the PC clock; --set sets it",
         ClockOptions, ClockRun},
        {"plan", "plan [--dep FILE] [--frequency HZ] [--set KEY=VALUE]... [--save FILE]",
         "computes a deployment plan and saves it as a deployment file", PlanOptions, PlanRun},
        {"convert",
         "convert FILE... [--folder DIR] [--prefix P] [--postfix S] [--outputs LIST] "
         "[--from TIME --to TIME] [--no-checksum]",
         "converts recorded data files to ASCII files", ConvertOptions, ConvertRun},
    };
    return commands;
}

} // namespace cli
