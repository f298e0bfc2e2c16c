// riverdesk-sim: a simulated instrument on a pseudo-terminal. Prints the
// device path on the first line of stdout and runs until SIGINT or SIGTERM.

#include "CSimInstrument.h"
#include "CSimRecorder.h"
#include "rd/Version.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Help prints this text and then FaultHelp and ModemFaultHelp, so the closing "--fault F" line is
// continued by those lists.
constexpr const char* kUsage =
    "Usage: riverdesk-sim [--baud N] [--link PATH] [--files N] [--seed N] [--speed-up F]\n"
    "                     [--measuring] [--no-crc-read] [--fault NAME[=VALUE]]...\n"
    "       riverdesk-sim --help | --version\n"
    "\n"
    "A simulated instrument on a pseudo-terminal. The device path is printed on\n"
    "the first line; the instrument runs until it is ended (Ctrl+C).\n"
    "\n"
    "  --baud N         the instrument's line rate (default 9600)\n"
    "  --link PATH      also make a symbolic link to the device\n"
    "  --files N        files on the recorder\n"
    "  --seed N         seed of the measurement noise\n"
    "  --speed-up F     run the wire and the measurement clock F times faster\n"
    "  --measuring      start measuring (streaming records) instead of in command mode\n"
    "  --modem          a Hayes modem in front of the instrument (AT commands, ATD, +++, ATH)\n"
    "  --no-crc-read    older firmware: the recorder has no CRC block read\n"
    "  --rotate DEG_PER_S, --hard-iron X,Y,Z, --soft-iron M11,...,M33, --z-down,\n"
    "  --pressure M, --temperature C, --pitch DEG, --roll DEG\n"
    "                   what the sensors see in the compass and on-line starts\n"
    "  --fault F        misbehave on request:\n";

// True only when the whole text is a number. std::stoll throws on no digits or out-of-range input,
// and that becomes false; "12x" stops at 2 of 3 characters and also fails.
bool ParseNumber(const std::string& text, long long& value) {
    try {
        std::size_t used = 0;
        value = std::stoll(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// Same rule as ParseNumber, for a floating-point value. Note that std::stod also accepts "nan" and
// "inf".
bool ParseReal(const std::string& text, double& value) {
    try {
        std::size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// Exit status 2 marks a bad command line, while 1 marks an instrument that failed to start.
int Usage(const std::string& problem) {
    std::cerr << "riverdesk-sim: " << problem << "\n(see riverdesk-sim --help)\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    rd::sim::Options options;
    bool noCrcRead = false;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Consumes the next argument by advancing i, so the loop skips it. Returns false when the
        // option is the last argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string text;
        long long number = 0;
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage << rd::sim::FaultHelp() << rd::sim::ModemFaultHelp();
            return 0;
        } else if (arg == "--version") {
            std::cout << "riverdesk-sim " RD_VERSION_STRING "\n";
            return 0;
        } else if (arg == "--baud") {
            // Values of zero or below are rejected before the cast, so a negative number cannot
            // wrap into a large unsigned rate.
            if (!value(text) || !ParseNumber(text, number) || number <= 0 ||
                !rd::sim::IsSupportedBaudRate(static_cast<std::uint32_t>(number)))
                return Usage("--baud needs one of 300, 600, 1200, 2400, 4800, 9600, 19200, "
                             "38400, 57600, 115200");
            options.baudRate = static_cast<std::uint32_t>(number);
        } else if (arg == "--link") {
            if (!value(options.linkPath))
                return Usage("--link needs a path");
        } else if (arg == "--files") {
            if (!value(text) || !ParseNumber(text, number) || number < 0 || number > 31)
                return Usage("--files needs a number from 0 to 31");
            options.recorderFiles = static_cast<int>(number);
        } else if (arg == "--seed") {
            // The range check keeps the value inside std::uint32_t before the cast.
            if (!value(text) || !ParseNumber(text, number) || number < 0 || number > 0xFFFFFFFFLL)
                return Usage("--seed needs a number");
            options.seed = static_cast<std::uint32_t>(number);
        } else if (arg == "--speed-up") {
            double factor = 0;
            // Written as !(factor > 0.0) so that a NaN from "nan" also fails, since any comparison
            // with NaN is false.
            if (!value(text) || !ParseReal(text, factor) || !(factor > 0.0) || factor > 1e6)
                return Usage("--speed-up needs a positive factor");
            options.speedUp = factor;
        } else if (arg == "--modem") {
            options.modem.enabled = true;
        } else if (arg == "--measuring") {
            options.initialState = rd::sim::kStateMeasuring;
        } else if (arg == "--no-crc-read") {
            noCrcRead = true;
        } else if (arg == "--fault") {
            rd::sim::Fault fault;
            std::string error;
            if (!value(text))
                return Usage("--fault needs NAME[=VALUE]");
            // Modem faults are tried first. A true result with an empty error means the fault was
            // applied to options.modem, and continue skips the instrument-fault parser.
            if (rd::sim::ParseModemFault(text, options.modem, error)) {
                if (!error.empty())
                    return Usage(error);
                continue;
            }
            if (!rd::sim::ParseFault(text, fault, error))
                return Usage(error);
            // Each --fault appends one entry, so several faults can be active together.
            options.faults.push_back(fault);
        } else if (bool takesValue = false; rd::sim::IsSensorOption(arg, takesValue)) {
            std::string error;
            if (takesValue && !value(text))
                return Usage(arg + " needs a value");
            if (!rd::sim::ParseSensorOption(arg, takesValue ? text : "", options.sensors, error))
                return Usage(error);
        } else {
            return Usage("unknown argument " + arg);
        }
    }

    // Block the ending signals before the instrument's thread starts so that
    // only this thread takes them, in sigwait below.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    // SIGHUP also ends the run, for instance when the controlling terminal goes away.
    sigaddset(&endSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    CSimInstrument instrument(options);
    // Set before Start, before the instrument's thread answers any command.
    if (noCrcRead)
        instrument.Recorder().SetCrcReadAvailable(false);
    std::string error;
    if (!instrument.Start(error)) {
        std::cerr << "riverdesk-sim: " << error << "\n";
        return 1;
    }
    // std::endl flushes, so a program reading stdout through a pipe gets the path at once.
    std::cout << instrument.DevicePath() << std::endl;

    int signal = 0;
    sigwait(&endSignals, &signal);
    instrument.Stop();
    const auto stats = instrument.GetStats();
    std::cerr << "riverdesk-sim: ended; " << stats.commandsHandled << " commands, "
              << stats.recordsStreamed << " records streamed\n";
    return 0;
}
