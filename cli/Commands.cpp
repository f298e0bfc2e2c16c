/*
 * Declares each command's option and run functions and gathers them into one table. Each row holds
 * the command name, its usage line, a one-line description, the function giving its option specs
 * and the function that runs it with the context and the parsed arguments. The table is built on
 * the first call of Commands(), and every call hands out a read-only span over that same static
 * vector. Its row order is the order of the help text, not the order of the declarations; for
 * example, head comes before firmware in the table. A new command needs its declaration here and
 * its row below. A row naming a declared function that has no definition fails only at link time.
 */
#include "Cli.h"

namespace cli {

// Each command's options and runner live in its Cmd*.cpp file; declare them
// here with RD_COMMAND(Name) and add one row to the table.
#define RD_COMMAND(name)                                                                           \
    std::vector<OptionSpec> name##Options();                                                       \
    int name##Run(CliContext& ctx, const Args& args);

// Each line expands to two declarations, e.g. RD_COMMAND(Stop) declares StopOptions(), which
// returns the option specs, and StopRun(CliContext&, const Args&), which returns the exit status.
// The definitions must match these signatures exactly inside namespace cli. The macro adds the
// semicolons itself, so these lines take none.
RD_COMMAND(Info)
RD_COMMAND(Clock)
RD_COMMAND(Plan)
RD_COMMAND(Convert)
RD_COMMAND(List)
RD_COMMAND(Download)
RD_COMMAND(Dump)
RD_COMMAND(Erase)
RD_COMMAND(Deploy)
RD_COMMAND(Sdi12)
RD_COMMAND(Modbus)
RD_COMMAND(Stop)
RD_COMMAND(Record)
RD_COMMAND(Configure)
RD_COMMAND(Calibrate)
RD_COMMAND(Firmware)
RD_COMMAND(Head)
RD_COMMAND(Terminal)
RD_COMMAND(Session)
RD_COMMAND(Export)
RD_COMMAND(Qa)

std::span<const Command> Commands() {
    // Keep in the order of the help text.
    static const std::vector<Command> commands = {
        {"info", "info", "connects and prints identity, state, clock, battery and configuration",
         InfoOptions, InfoRun},
        {"clock", "clock [--set [TIME]]",
         "prints the instrument clock and its difference to the PC clock; --set sets it",
         ClockOptions, ClockRun},
        {"plan",
         "plan [--dep FILE | --from-instrument] [--frequency HZ] [--set KEY=VALUE]... "
         "[--save FILE]",
         "computes a deployment plan and saves it as a deployment file", PlanOptions, PlanRun},
        {"convert",
         "convert FILE... [--folder DIR] [--prefix P] [--postfix S] [--outputs LIST] "
         "[--from TIME --to TIME] [--no-checksum]",
         "converts recorded data files to ASCII files", ConvertOptions, ConvertRun},
        {"list", "list", "lists the recorder's files and its used, free and total space",
         ListOptions, ListRun},
        {"download", "download ENTRY -o FILE [--split MB] [--header-every-part] [--no-crc]",
         "downloads one recorder file at the high baud rate", DownloadOptions, DownloadRun},
        {"dump", "dump -o FILE [--offset KB] [--amount KB] [--include-fat] [--all]",
         "dumps a raw range of recorder memory", DumpOptions, DumpRun},
        {"erase", "erase", "erases the recorder (asks first unless --yes)", EraseOptions, EraseRun},
        {"deploy",
         "deploy --dep FILE --name NAME [--comment TEXT] [--start now|TIME] [--save-dep FILE]",
         "starts a recorder deployment and appends its summary to the deployment log",
         DeployOptions, DeployRun},
        {"sdi12", "sdi12 --address C [--rs485] [--dep FILE] [--name NAME] [--save-dep FILE]",
         "starts the instrument in SDI-12 mode", Sdi12Options, Sdi12Run},
        {"modbus", "modbus --address N [--dep FILE] [--name NAME] [--save-dep FILE]",
         "starts the instrument in MODBUS mode", ModbusOptions, ModbusRun},
        {"stop", "stop", "stops a deployment and reports the instrument's clock difference",
         StopOptions, StopRun},
        {"record",
         "record -o BASE [--duration S] [--binary] [--ascii] [--auto-name --max-minutes N] "
         "[--mode normal|recorder|range|level|test|listen] [--dep FILE]",
         "collects data on-line and records it to .qrv / .tra files until Ctrl+C", RecordOptions,
         RecordRun},
        {"configure", "configure --dep FILE",
         "writes a plan into the instrument without starting it (the planning sheet's Update)",
         ConfigureOptions, ConfigureRun},
        {"calibrate",
         "calibrate compass [--tilt] [--rescale] | magnetometer --step 1|2|3|4 | pressure --depth "
         "M "
         "| temperature --known C | tilt [--single-start]  (--samples N | --duration S) [--write]",
         "sensor calibrations: compass, magnetometer, pressure offset, temperature, tilt",
         CalibrateOptions, CalibrateRun},
        {"head", "head FILE | head --save FILE",
         "loads a probe file as the head configuration (formats the recorder), or saves the "
         "instrument's",
         HeadOptions, HeadRun},
        {"firmware", "firmware FILE [--no-read-back]",
         "upgrades the firmware through the boot loader at the high baud rate", FirmwareOptions,
         FirmwareRun},
        {"terminal",
         "terminal [--binary] [--hex] [--echo] [--log FILE] [--send LINE]... "
         "[--command-file FILE] [--break] [--duration S]",
         "raw terminal on the line (interactive on a terminal; Ctrl+] ends)", TerminalOptions,
         TerminalRun},
        {"session", "session [--download] [--number TEL] [--once] [--folder DIR]",
         "a modem or direct session; with --download the automatic download to the daily file",
         SessionOptions, SessionRun},
        {"export", "export FILE... --format csv|netcdf [--folder DIR] [--no-checksum]",
         "exports recorded data files to CSV or NetCDF (CF conventions)", ExportOptions, ExportRun},
        {"qa", "qa FILE... [--json]",
         "checks recorded data files: time gaps, clock, damage, battery, tilt, signal range, "
         "level and velocity",
         QaOptions, QaRun},
    };
    // The vector is a function-local static, so it is initialised once even if first calls happen
    // at the same time. The span stays valid for the rest of the program, and callers cannot
    // change the rows through it.
    return commands;
}

} // namespace cli
