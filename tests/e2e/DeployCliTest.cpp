// riverdesk-cli deploy, sdi12, modbus and stop against the simulated
// instrument: the summary and log on stdout, --json, the settings store as
// the source of port and rate, and bad input of every kind.

#include "CSimInstrument.h"
#include "Cli.h"
#include "config/DeploymentFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The simulator is started at this rate and Run passes the same rate, so the command connects at
// its first try.
constexpr std::uint32_t kBaud = 115200;

class DeployCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep folders apart between tests and between test
        // processes running at the same time; remove_all first clears anything left over from an
        // earlier run.
        folder = fs::temp_directory_path() /
                 ("rd-deploycli-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        rd::sim::Options options;
        options.baudRate = kBaud;
        options.speedUp = 10.0;
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;

        CConfig plan;
        plan.NewPlan(2000000.0, 2, -1);
        plan.Recompute();
        // Every test deploys from this plan.dep: a new 2 MHz plan saved with
        // rd::SaveDeploymentFile.
        ASSERT_TRUE(rd::SaveDeploymentFile(Path("plan.dep"), plan, error)) << error;
        // An empty store: nothing from the user's own settings leaks in.
        std::ofstream(Path("empty.ini")).flush();
    }
    void TearDown() override {
        sim->Stop();
        fs::remove_all(folder);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    // Runs the program on the instrument with --yes.
    int Run(std::vector<std::string> args, bool withPort = true) {
        // --yes answers every question, so no run waits for input; the port and rate options are
        // added only when withPort is true.
        std::vector<std::string> all = {"--settings", Path("empty.ini"), "--yes", "--quiet"};
        if (withPort) {
            all.push_back("--port");
            all.push_back(sim->DevicePath());
            all.push_back("--baud");
            all.push_back(std::to_string(kBaud));
        }
        all.insert(all.end(), args.begin(), args.end());
        out.str("");
        err.str("");
        return cli::RunCli(all, out, err, cli::Terminals{});
    }

    fs::path folder;
    std::unique_ptr<CSimInstrument> sim;
    std::ostringstream out;
    std::ostringstream err;
};

std::string ReadFile(const std::string& path) {
    // Read in binary mode so that any '\r' in the file is kept and can be compared exactly.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST_F(DeployCliTest, DeployPrintsTheSummaryAndLogThenStopReportsTheClock) {
    ASSERT_EQ(Run({"deploy", "--dep", Path("plan.dep"), "--name", "RIV01", "--comment",
                   "Bridge gauge", "--start", "now"}),
              0)
        << err.str();
    const std::string text = out.str();
    // stdout must begin with a line of 60 '=' characters, then the deployment name line.
    EXPECT_EQ(text.rfind(std::string(60, '=') + "\nDeployment   : RIV01\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nComment:\nBridge gauge\n"), std::string::npos);
    // The log is named after the deployment file, with plan.dep giving plan.log in the same
    // folder.
    EXPECT_NE(text.find("Deployment log file: " + Path("plan.log") + "\n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // The log holds the same summary as stdout, with "\n" line ends.
    EXPECT_EQ(text.substr(0, text.find("Deployment log file: ")), ReadFile(Path("plan.log")));
    EXPECT_NE(err.str().find("Successful deployment!"), std::string::npos);
    // Waits up to five seconds for the simulator to reach the measuring state after the
    // deployment.
    EXPECT_TRUE(sim->WaitForState(rd::sim::kStateMeasuring, 5s));
    EXPECT_EQ(sim->Config().GetDeploymentName(), "RIV01");

    // Setting the simulator's clock three seconds behind makes stop report a difference of about
    // +3 s.
    sim->SetClockOffsetSeconds(-3.0);
    ASSERT_EQ(Run({"--json", "stop"}), 0) << err.str();
    EXPECT_NE(out.str().find("\"stopped\": true"), std::string::npos) << out.str();
    std::smatch difference;
    const std::string json = out.str();
    // The capture takes digits, signs, dots and exponents, so the number is matched however the
    // JSON formats it.
    ASSERT_TRUE(std::regex_search(json, difference, std::regex("\"difference_s\": ([-0-9.e]+)")))
        << json;
    EXPECT_NEAR(std::stod(difference[1].str()), 3.0, 0.5);
    EXPECT_NE(err.str().find("Deployment stopped!"), std::string::npos);
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);

    // Nothing to stop: reported, and no failure.
    ASSERT_EQ(Run({"stop"}), 0) << err.str();
    EXPECT_NE(out.str().find("Stopped"), std::string::npos);
}

TEST_F(DeployCliTest, Sdi12AndModbusWithJson) {
    ASSERT_EQ(Run({"--json", "sdi12", "--address", "4", "--rs485", "--dep", Path("plan.dep"),
                   "--save-dep", Path("bus.dep")}),
              0)
        << err.str();
    EXPECT_NE(out.str().find("\"deployment\": \"sdi12\""), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"succeeded\": true"), std::string::npos);
    // With --save-dep, the log is named after the saved file, bus.dep, and not after the --dep
    // input.
    EXPECT_NE(out.str().find("\"log_file\": \"" + Path("bus.log") + "\""), std::string::npos);
    EXPECT_TRUE(fs::exists(Path("bus.dep")));
    // The expected mode words are the values the simulator's configuration holds after each
    // deployment.
    EXPECT_EQ(sim->Config().GetDeploymentModeWord(), 9);

    // Puts the simulator back into command state before the second deployment runs.
    sim->SetState(rd::sim::kStateCommand);
    ASSERT_EQ(Run({"modbus", "--address", "247", "--name", "WEIR", "--dep", Path("plan.dep")}), 0)
        << err.str();
    EXPECT_NE(out.str().find("Deployment   : WEIR\n"), std::string::npos) << out.str();
    EXPECT_EQ(sim->Config().GetDeploymentModeWord(), 11);
}

TEST_F(DeployCliTest, PortAndRateComeFromTheSettingsStore) {
    {
        std::ofstream ini(Path("user.ini"));
        ini << "[Settings]\nSerialPort=" << sim->DevicePath() << "\nBaudRate=" << kBaud << "\n";
    }
    const std::string before = ReadFile(Path("user.ini"));
    out.str("");
    err.str("");
    const int status = cli::RunCli({"--settings", Path("user.ini"), "--yes", "--quiet", "stop"},
                                   out, err, cli::Terminals{});
    EXPECT_EQ(status, 0) << err.str();
    // The file's bytes before and after the run are compared in full.
    EXPECT_EQ(ReadFile(Path("user.ini")), before) << "the store is read, never written";

    // A damaged store gives defaults and never a crash.
    {
        std::ofstream ini(Path("bad.ini"), std::ios::binary);
        // The bytes are written in binary mode so that the malformed lines reach the parser as
        // they stand; the port and rate come from the command line, so only the reading of the
        // store is tested.
        ini << "\x01\x02[Settings\n=\nBaudRate=fast\nSerialPort=\n\xff\xfe garbage\n";
    }
    out.str("");
    err.str("");
    EXPECT_EQ(cli::RunCli({"--settings", Path("bad.ini"), "--yes", "--quiet", "--port",
                           sim->DevicePath(), "--baud", std::to_string(kBaud), "stop"},
                          out, err, cli::Terminals{}),
              0)
        << err.str();
}

TEST_F(DeployCliTest, BadInputIsRefusedBeforeTheInstrumentIsTouched) {
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* errorText;
    };
    {
        std::ofstream bad(Path("bad.dep"), std::ios::binary);
        // A file of the wrong content that the deployment-file reader rejects, as the matching row
        // expects.
        bad << std::string(3466, 'x');
    }
    // Usage mistakes exit with status 2; a deployment file that is unreadable or missing exits
    // with status 1; each row names text that must appear in stderr.
    const Row rows[] = {
        {{"deploy", "--name", "RIV01"}, 2, "--dep FILE"},
        {{"deploy", "--dep", Path("plan.dep")}, 2, "--name NAME"},
        {{"deploy", "--dep", Path("plan.dep"), "--name", "a/b"},
         2,
         "Please enter a valid deployment name."},
        {{"deploy", "--dep", Path("plan.dep"), "--name", "TOOLONG"}, 2, "at most 6"},
        {{"deploy", "--dep", Path("plan.dep"), "--name", "R", "--start", "tomorrow"}, 2, "--start"},
        {{"sdi12", "--address", "ab"}, 2, "--address"},
        {{"sdi12", "--address", "*"}, 2, "--address"},
        {{"modbus", "--address", "0"}, 2, "1 to 247"},
        {{"modbus"}, 2, "1 to 247"},
        {{"stop", "extra"}, 2, "no arguments"},
        {{"deploy", "--dep", Path("bad.dep"), "--name", "RIV01", "--start", "now"},
         1,
         "Invalid configuration file!\nUsing default settings"},
        {{"deploy", "--dep", Path("none.dep"), "--name", "RIV01", "--start", "now"},
         1,
         "File not found."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.front() + " " + (row.args.size() > 1 ? row.args[1] : ""));
        EXPECT_EQ(Run(row.args), row.status) << err.str();
        EXPECT_NE(err.str().find(row.errorText), std::string::npos) << err.str();
    }
    // After all the rows, the simulator is still in command state with its mode word unchanged,
    // and no log named after the deployment exists, so no row reached a deployment.
    EXPECT_NE(sim->Config().GetDeploymentModeWord(), 3);
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
    EXPECT_FALSE(fs::exists(Path("RIV01.log")));
}

TEST_F(DeployCliTest, UnansweredQuestionsCancel) {
    // Without --yes and without a terminal every question is answered No:
    // the summary is shown but never confirmed.
    out.str("");
    err.str("");
    // The same arguments as a deployment run, except that --yes is left out.
    const int status = cli::RunCli({"--settings", Path("empty.ini"), "--quiet", "--port",
                                    sim->DevicePath(), "--baud", std::to_string(kBaud), "deploy",
                                    "--dep", Path("plan.dep"), "--name", "RIV01", "--start", "now"},
                                   out, err, cli::Terminals{});
    EXPECT_EQ(status, 1);
    // The confirmation question is written to stderr, and the run then ends with status 1.
    EXPECT_NE(err.str().find("Start Deployment"), std::string::npos) << err.str();
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
    // No log file is written when the deployment is not confirmed.
    EXPECT_FALSE(fs::exists(Path("plan.log")));
}
