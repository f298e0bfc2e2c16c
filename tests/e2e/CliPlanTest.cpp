// riverdesk-cli plan as a script sees it: exit status, text and JSON output,
// and the deployment files it reads and writes.
#include "Cli.h"

#include "config/DeploymentFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class CliPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder named after the test, so files from one test cannot affect
        // another; TearDown removes the folder and everything in it.
        dir_ = std::filesystem::temp_directory_path() /
               ("rd_cli_plan_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int Run(std::vector<std::string> args) {
        // Both streams are cleared on each call, so every check sees only the latest run's output.
        out.str("");
        err.str("");
        return cli::RunCli(args, out, err, cli::Terminals{});
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CliPlanTest, NewPlanPrintsEveryJsonKey) {
    ASSERT_EQ(Run({"--json", "plan"}), 0) << err.str();
    const std::string json = out.str();
    // Keys are matched as substrings, including the space after each colon; where a value is
    // given, it is the value for a new plan with no settings.
    for (const char* key : {"\"valid\": true",
                            "\"message\": \"\"",
                            "\"frequency_hz\"",
                            "\"measurement_interval_s\": 300",
                            "\"averaging_interval_s\": 120",
                            "\"cells\": 9",
                            "\"cell_size_along_m\": 1.1",
                            "\"blanking_along_cm\": 22",
                            "\"counts\"",
                            "\"pulse\": 92",
                            "\"blanking\": 34",
                            "\"receive_length\": 46",
                            "\"ping_interval\": 644",
                            "\"burst\": 512",
                            "\"lengths_cm\"",
                            "\"cell\"",
                            "\"pings\": 1",
                            "\"load_pct\": 4",
                            "\"continuous_profile\": false",
                            "\"diagnostics_pings\"",
                            "\"power_w\"",
                            "\"energy_wh\"",
                            "\"battery_pct\"",
                            "\"memory_mb\": 1",
                            "\"profile_end_m\"",
                            "\"std_dev_cm_s\": 0.4"})
        EXPECT_THAT(json, HasSubstr(key));
    EXPECT_EQ(err.str(), "");
}

TEST_F(CliPlanTest, SettingsAreAppliedAndTextIsPrinted) {
    ASSERT_EQ(
        Run({"plan", "--frequency", "1000000", "--set", "measurement_interval=600", "--set",
             "cell_size=2", "--set", "blanking_distance=0.6", "--set", "coordinate_system=beam"}),
        0)
        << err.str();
    // Labels are padded to a fixed width, so a change in that column width breaks these matches.
    EXPECT_THAT(out.str(), HasSubstr("Frequency:                        1000000 Hz"));
    EXPECT_THAT(out.str(), HasSubstr("Measurement interval:             600 s"));
    EXPECT_THAT(out.str(), HasSubstr("Cell size:                        2.00 m (2.21 m along"));
    EXPECT_THAT(out.str(), HasSubstr("Coordinate system:                BEAM"));
    EXPECT_THAT(out.str(), HasSubstr("Plan:                             valid"));
}

TEST_F(CliPlanTest, InvalidPlanSaysWhyKeepsItsValuesAndIsNotSaved) {
    const std::string target = Path("bad.dep");
    // Exit status 1: the settings were parsed, but the resulting plan is invalid.
    EXPECT_EQ(Run({"--json", "plan", "--set", "blanking_distance=0.09", "--save", target}), 1);
    EXPECT_THAT(out.str(), HasSubstr("\"valid\": false"));
    // The invalid blanking value is kept in the printed plan rather than being replaced by a
    // default.
    EXPECT_THAT(out.str(), HasSubstr("\"blanking_along_cm\": 10"));
    EXPECT_THAT(err.str(), HasSubstr("Invalid blanking distance.\n\nValid range is 0.10 - 8.0 m."));
    EXPECT_THAT(err.str(), HasSubstr("was not written"));
    // "was not written" in stderr and the missing file together show that --save is skipped for an
    // invalid plan.
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(CliPlanTest, BadKeysAndValuesAreUsageErrors) {
    // Each case must exit with status 2 and print nothing on stdout: an unknown key, a key without
    // a value, out-of-range, non-numeric or NaN numbers, an unknown coordinate system, a name that
    // is too long, a malformed Ka table, an impossible date, a negative frequency, or an extra
    // argument.
    const std::vector<std::vector<std::string>> cases = {
        {"plan", "--set", "no_such_key=1"},
        {"plan", "--set", "measurement_interval"},
        {"plan", "--set", "measurement_interval=0"},
        {"plan", "--set", "measurement_interval=70000"},
        {"plan", "--set", "cell_size=abc"},
        {"plan", "--set", "cell_size=nan"},
        {"plan", "--set", "coordinate_system=NED"},
        {"plan", "--set", "deployment_name=TOOLONG"},
        {"plan", "--set", "ka_table=1:2,3"},
        {"plan", "--set", "start_time=2025-13-01T00:00:00"},
        {"plan", "--frequency", "-5"},
        {"plan", "extra"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Run(args), 2) << args.back();
        EXPECT_EQ(out.str(), "") << args.back();
    }
}

TEST_F(CliPlanTest, SavedPlanLoadsBackWithItsSettings) {
    const std::string path = Path("site.dep");
    ASSERT_EQ(
        Run({"plan", "--set", "deployment_name=SITE02", "--set", "discharge=1", "--set",
             "ka_table=0.5:1.5,1.0:4", "--set", "start_time=2025-06-01T06:30:00", "--save", path}),
        0)
        << err.str();
    EXPECT_THAT(out.str(), HasSubstr("Saved " + path));
    // The saved file must be exactly rd::kDeploymentFileBytes long, whatever settings it holds.
    EXPECT_EQ(std::filesystem::file_size(path), rd::kDeploymentFileBytes);

    // Loading the file back with --dep shows the name, the discharge flag and the start time kept
    // through the save.
    ASSERT_EQ(Run({"--json", "plan", "--dep", path}), 0) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("\"deployment_name\": \"SITE02\""));
    EXPECT_THAT(out.str(), HasSubstr("\"discharge\": true"));
    EXPECT_THAT(out.str(), HasSubstr("\"start_time\": \"2025-06-01T06:30:00\""));

    // Another frequency class resets the loaded plan; the same class does not.
    ASSERT_EQ(Run({"--json", "plan", "--dep", path, "--frequency", "6000000"}), 0);
    EXPECT_THAT(out.str(), HasSubstr("\"deployment_name\": \"SITE02\""));
    ASSERT_EQ(Run({"--json", "plan", "--dep", path, "--frequency", "600000"}), 0);
    EXPECT_THAT(out.str(), HasSubstr("\"deployment_name\": \"\""));
}

TEST_F(CliPlanTest, UnreadableOrForeignDeploymentFilesFail) {
    // A missing file is exit status 1, and stderr gives the path, then "File not found." on the
    // next line.
    EXPECT_EQ(Run({"plan", "--dep", Path("missing.dep")}), 1);
    EXPECT_THAT(err.str(), HasSubstr("missing.dep\nFile not found."));

    const std::string foreign = Path("foreign.dep");
    // The temporary ofstream writes and closes the file before the next line runs the command.
    std::ofstream(foreign) << "not a plan";
    EXPECT_EQ(Run({"plan", "--dep", foreign}), 1);
    // The exact match means nothing else is written to stderr for a file in the wrong format.
    EXPECT_EQ(err.str(), "Invalid configuration file!\nUsing default settings\n");
    EXPECT_EQ(out.str(), "");
}

TEST_F(CliPlanTest, SampleDeploymentFileIsAValidTwoMegahertzPlan) {
    // RD_SOURCE_DIR supplies the source tree's path, so the test reads the sample.dep shipped
    // under data/.
    ASSERT_EQ(Run({"--json", "plan", "--dep", std::string(RD_SOURCE_DIR) + "/data/sample.dep"}), 0)
        << err.str();
    EXPECT_THAT(out.str(), HasSubstr("\"frequency_hz\": 2000000"));
    EXPECT_THAT(out.str(), HasSubstr("\"valid\": true"));
    EXPECT_THAT(err.str(), Not(HasSubstr("different software version")));
}

TEST_F(CliPlanTest, HelpListsEveryKey) {
    ASSERT_EQ(Run({"plan", "--help"}), 0);
    // Each key is matched together with its '=', which is how it is written in --set.
    for (const char* key : {"measurement_interval=",
                            "averaging_time=",
                            "cell_size=",
                            "blanking_distance=",
                            "river_bank=",
                            "ship_vessel_filter=",
                            "tolerance=",
                            "level=",
                            "stage_offset=",
                            "use_advanced_settings=",
                            "assumed_duration=",
                            "speed_of_sound=",
                            "measurement_load=",
                            "power_level=",
                            "coordinate_system=",
                            "diagnostics_interval=",
                            "transmit_length=",
                            "number_of_cells=",
                            "level_pings=",
                            "discharge_averaging=",
                            "ka_table=",
                            "deployment_name=",
                            "start_time="})
        EXPECT_THAT(out.str(), HasSubstr(key));
}

} // namespace
