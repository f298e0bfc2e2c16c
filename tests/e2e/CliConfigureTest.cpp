// riverdesk-cli configure and plan --from-instrument against the simulated
// instrument: the plan written is the configuration the instrument then
// reports, the round trip back into a plan, text and JSON, and every failure
// with its exit status.

#include "CSimInstrument.h"
#include "Cli.h"
#include "config/DeploymentFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The simulator and every `--baud` option share this rate.
constexpr std::uint32_t kBaud = 115200;

class CliConfigureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named by process id and test name. It is wiped first, so files from an
        // earlier run cannot leak in.
        folder = fs::temp_directory_path() /
                 ("rd-configure-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        rd::sim::Options options;
        options.baudRate = kBaud;
        options.speedUp = 10.0;
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
        // An empty settings file, so no stored preferences affect the command line.
        std::ofstream(Path("empty.ini")).flush();

        CConfig plan;
        // The plan is for 2000 kHz, matching the simulated head. The 600 kHz plan in
        // FailuresAndUsageErrors is refused for not matching.
        plan.NewPlan(2000000.0, 2, -1);
        plan.measurementIntervalSeconds = 600;
        plan.averagingIntervalSeconds = 120;
        plan.numberOfCells = 5;
        plan.deploymentName = "WEIR";
        // Recompute runs after the fields are changed and before the plan is validated and saved.
        plan.Recompute();
        ASSERT_TRUE(plan.IsValid()) << plan.validationMessage;
        ASSERT_TRUE(rd::SaveDeploymentFile(Path("plan.dep"), plan, error)) << error;
    }
    void TearDown() override {
        sim->Stop();
        fs::remove_all(folder);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    // `--quiet` and the port options go before the caller's arguments. Both streams are emptied
    // first, so each call is checked on its own output.
    int Run(std::vector<std::string> args) {
        std::vector<std::string> all = {
            "--settings", Path("empty.ini"),    "--quiet", "--port", sim->DevicePath(),
            "--baud",     std::to_string(kBaud)};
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

} // namespace

// Configures from a file, reads the configuration back into an edited plan, configures from that
// plan, and finally prints the plan as text.
TEST_F(CliConfigureTest, ConfigureWritesThePlanAndPlanFromInstrumentReadsItBack) {
    ASSERT_EQ(Run({"configure", "--dep", Path("plan.dep")}), 0) << err.str();
    EXPECT_NE(err.str().find("The instrument was successfully configured."), std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("Measurement interval (s)"), std::string::npos) << out.str();
    const CPdConf written = sim->Config();
    EXPECT_EQ(written.GetMeasurementIntervalSeconds(), 600);
    EXPECT_EQ(written.GetAveragingIntervalSeconds(), 120);
    EXPECT_EQ(written.GetCellCount(), 5);
    EXPECT_EQ(written.GetDeploymentName(), "WEIR");
    // Configured, not started.
    EXPECT_NE(sim->State(), rd::sim::kStateMeasuring);

    // The instrument holds 120 s. `--set` changes only the averaging time to 60 before the plan is
    // printed and saved, so the measurement interval stays 600.
    ASSERT_EQ(Run({"--json", "plan", "--from-instrument", "--set", "averaging_time=60", "--save",
                   Path("back.dep")}),
              0)
        << err.str();
    const std::string json = out.str();
    EXPECT_NE(json.find("\"measurement_interval_s\": 600"), std::string::npos) << json;
    EXPECT_NE(json.find("\"averaging_interval_s\": 60"), std::string::npos) << json;
    EXPECT_NE(json.find("\"cells\": 5"), std::string::npos) << json;
    CConfig saved;
    ASSERT_TRUE(rd::LoadDeploymentFile(Path("back.dep"), saved).Loaded());
    EXPECT_EQ(saved.measurementIntervalSeconds, 600);
    EXPECT_EQ(saved.averagingIntervalSeconds, 60);

    // Configuring from the saved file proves the round trip: the instrument now reports 60.
    ASSERT_EQ(Run({"--json", "configure", "--dep", Path("back.dep")}), 0) << err.str();
    EXPECT_NE(out.str().find("\"configured\": true"), std::string::npos) << out.str();
    EXPECT_EQ(sim->Config().GetAveragingIntervalSeconds(), 60);

    ASSERT_EQ(Run({"plan", "--from-instrument"}), 0) << err.str();
    EXPECT_NE(out.str().find("Plan:"), std::string::npos) << out.str();
}

TEST_F(CliConfigureTest, FailuresAndUsageErrors) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* text; // on stderr
    };
    // Each case gives the arguments, the expected exit status and a fragment expected on stderr.
    // Usage errors are 2, runtime failures are 1.
    const std::vector<Case> cases = {
        {"no plan", {"configure"}, 2, "--dep FILE"},
        {"stray argument", {"configure", "--dep", "x.dep", "more"}, 2, "unexpected argument"},
        {"missing file", {"configure", "--dep", "missing.dep"}, 1, "File not found"},
        {"plan and instrument",
         {"plan", "--from-instrument", "--dep", "plan.dep"},
         2,
         "--from-instrument"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Relative `.dep` names, the missing ones included, are rewritten into the test folder
        // before the run.
        for (auto& a : args)
            if (a.ends_with(".dep"))
                a = Path(a);
        EXPECT_EQ(Run(args), c.status) << c.what << ": " << err.str();
        EXPECT_NE(err.str().find(c.text), std::string::npos) << c.what << ": " << err.str();
    }

    // A plan for another head frequency is refused before anything is written.
    CConfig other;
    other.NewPlan(600000.0, 2, -1);
    other.Recompute();
    std::string error;
    ASSERT_TRUE(rd::SaveDeploymentFile(Path("600k.dep"), other, error)) << error;
    // The interval is recorded before the run, to show the refused configure changed nothing on
    // the instrument.
    const std::uint16_t intervalBefore = sim->Config().GetMeasurementIntervalSeconds();
    EXPECT_EQ(Run({"configure", "--dep", Path("600k.dep")}), 1);
    EXPECT_NE(err.str().find("The instrument head frequency is 2000 kHz"), std::string::npos)
        << err.str();
    EXPECT_EQ(err.str().find("successfully configured"), std::string::npos);
    EXPECT_EQ(sim->Config().GetMeasurementIntervalSeconds(), intervalBefore);

    // The instrument refuses the configuration block.
    sim->AddFault({rd::sim::FaultKind::Nak, "CC"});
    EXPECT_EQ(Run({"--json", "configure", "--dep", Path("plan.dep")}), 1);
    EXPECT_NE(err.str().find("Unable to write configuration!"), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("\"configured\": false"), std::string::npos) << out.str();
    // The faults are cleared so that the next step meets a simulator that answers.
    sim->ClearFaults();

    // A silent instrument: the plan stays what it was, which the command
    // line cannot go on with.
    sim->AddFault({rd::sim::FaultKind::Silent, ""});
    EXPECT_EQ(Run({"--no-search", "plan", "--from-instrument"}), 1);
    EXPECT_NE(err.str().find("Using existing configuration."), std::string::npos) << err.str();
}
