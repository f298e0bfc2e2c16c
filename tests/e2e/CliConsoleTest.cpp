// The command line's port names and its console host.

#include "Connection.h"
#include "ConsoleHost.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Full device paths pass unchanged, and bare names gain `/dev/`. COMn maps to ttyS(n-1), so COM0
// and non-numeric suffixes are invalid. `sim` selects the simulator with no device path.
TEST(CliPortTest, PortNamesMapToDevices) {
    struct Case {
        const char* text;
        bool valid;
        const char* device;
        bool isSim;
    } cases[] = {
        {"/dev/ttyUSB0", true, "/dev/ttyUSB0", false},
        {"/dev/pts/7", true, "/dev/pts/7", false},
        {"ttyUSB0", true, "/dev/ttyUSB0", false},
        {"COM1", true, "/dev/ttyS0", false},
        {"COM12", true, "/dev/ttyS11", false},
        {"sim", true, "", true},
        {"COM0", false, "", false},
        {"COMx", false, "", false},
        {"COM-3", false, "", false},
        {"", false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto port = cli::ResolvePort(c.text);
        // An assertion, so a case whose validity is wrong never reaches the dereference below.
        ASSERT_EQ(port.has_value(), c.valid);
        if (!port)
            continue;
        EXPECT_EQ(port->device, c.device);
        EXPECT_EQ(port->isSim, c.isSim);
    }
}

TEST(CliConsoleHostTest, QuestionsAreAnsweredByYesTheTerminalOrNo) {
    struct Case {
        bool yes;
        bool stdinIsTerminal;
        const char* typed;
        rd::UiAnswer expected;
    } cases[] = {
        {true, false, "", rd::UiAnswer::Yes},
        {false, false, "y\n", rd::UiAnswer::No}, // no terminal: nothing is read
        {false, true, "y\n", rd::UiAnswer::Yes},
        {false, true, "No\n", rd::UiAnswer::No},
        {false, true, "maybe\nyes\n", rd::UiAnswer::Yes},
        {false, true, "", rd::UiAnswer::No}, // end of input
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::ostringstream err;
        std::istringstream typed(c.typed);
        // The options are, in order: answer yes, quiet, stdin is a terminal, stderr is a terminal.
        cli::ConsoleHost host(err, {c.yes, false, c.stdinIsTerminal, false}, &typed);
        // The `\r` in the message is printed as a line break. With a terminal, an unrecognised
        // line such as `maybe` is followed by a further read, and end of input counts as No.
        EXPECT_EQ(host.ShowMessage("Stop?\rReally?", rd::UiButtons::YesNo), c.expected);
        EXPECT_NE(err.str().find("Stop?\nReally?"), std::string::npos);
    }
}

TEST(CliConsoleHostTest, MessagesBreakLinesAndProgressDrawsOnlyOnATerminal) {
    std::ostringstream err;
    cli::ConsoleHost host(err, {false, false, false, false});
    EXPECT_EQ(host.ShowMessage("Command failed!\rAcknowledge not received.", rd::UiButtons::Ok),
              rd::UiAnswer::Ok);
    EXPECT_EQ(err.str(), "Command failed!\nAcknowledge not received.\n");

    struct Case {
        bool quiet;
        bool stderrIsTerminal;
        bool draws;
    } cases[] = {{false, true, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        std::ostringstream bars;
        cli::ConsoleHost progressHost(bars, {false, c.quiet, false, c.stderrIsTerminal});
        {
            auto progress = progressHost.OpenProgress("Connecting, please wait...", 10);
            progress->SetText("Searching (9600 bps)");
            // Position 5 of a range of 10 is drawn as 50%.
            progress->SetPos(5);
            EXPECT_FALSE(progress->CancelPressed());
        }
        EXPECT_EQ(bars.str().find("50%") != std::string::npos, c.draws) << bars.str();
    }
}

// A dialog with no preset value returns false, as a cancel would. A preset fills in the values and
// returns true.
TEST(CliConsoleHostTest, DialogsTakePresetValuesOrCancel) {
    std::ostringstream err;
    cli::ConsoleHost host(err, {});
    rd::SetClockDialogValues values;
    EXPECT_FALSE(host.SetClockDialog(values));
    rd::SetClockDialogValues preset;
    preset.time.year = 2030;
    host.PresetSetClock(preset);
    EXPECT_TRUE(host.SetClockDialog(values));
    EXPECT_EQ(values.time.year, 2030);
    double number = 0;
    EXPECT_FALSE(host.NumberDialog({"Zero point", "", "Level (m):"}, number));
    host.PresetNumber(1.25);
    EXPECT_TRUE(host.NumberDialog({"Zero point", "", "Level (m):"}, number));
    EXPECT_EQ(number, 1.25);
}

} // namespace
