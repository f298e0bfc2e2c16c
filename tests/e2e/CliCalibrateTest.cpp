// riverdesk-cli calibrate against the simulated instrument.

#include "CSimInstrument.h"
#include "Cli.h"
#include "calibration/SensorCalibration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

class CliCalibrate : public ::testing::Test {
protected:
    void SetUp() override {
        rd::sim::Options options;
        options.speedUp = 20.0;
        options.sensors.temperatureC = 14.0;
        m_sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(m_sim->Start(error)) << error;
        m_settings = (std::filesystem::temp_directory_path() /
                      ("rd_cli_calibrate_" + std::to_string(::getpid()) + ".ini"))
                         .string();
    }
    void TearDown() override {
        m_sim->Stop();
        std::filesystem::remove(m_settings);
    }
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", m_sim->DevicePath(), "--settings", m_settings});
        std::ostringstream out, err;
        const int status = cli::RunCli(args, out, err, cli::Terminals{});
        m_out = out.str();
        m_err = err.str();
        return status;
    }
    std::unique_ptr<CSimInstrument> m_sim;
    std::string m_settings, m_out, m_err;
};

TEST_F(CliCalibrate, TemperatureWritesTheOffsetAndReportsItsKeys) {
    const auto userBefore = m_sim->Config().UserImage();
    const std::vector<std::uint8_t> before(userBefore.begin(), userBefore.end());
    ASSERT_EQ(
        Run({"--json", "calibrate", "temperature", "--known", "15", "--samples", "2", "--write"}),
        0)
        << m_err;
    const int word = m_sim->Config().GetHeadSystemWord(rd::calib::head_word::kTemperatureOffset);
    EXPECT_EQ(word, 200); // 1 degC at the simulated scale 32768
    for (const std::string key :
         {"\"temperature_c\": 14", "\"known_c\": 15", "\"offset_word\": 200", "\"written\": true",
          "\"ok\": true", "\"error\": null"})
        EXPECT_NE(m_out.find(key), std::string::npos) << key << "\n" << m_out;
    const auto userAfter = m_sim->Config().UserImage();
    EXPECT_EQ(std::vector<std::uint8_t>(userAfter.begin(), userAfter.end()), before);
}

TEST_F(CliCalibrate, CompassWithTooFewSamplesFailsAndWritesNothing) {
    EXPECT_EQ(Run({"--json", "calibrate", "compass", "--samples", "5", "--write"}), 1);
    EXPECT_NE(m_err.find("Too few samples for a calibration: at least 40 are needed."),
              std::string::npos)
        << m_err;
    EXPECT_NE(m_out.find("\"written\": false"), std::string::npos) << m_out;
    EXPECT_NE(m_out.find("\"head_words\": null"), std::string::npos) << m_out;
    EXPECT_EQ(m_sim->State(), rd::sim::kStateCommand);
}

TEST_F(CliCalibrate, UsageErrors) {
    EXPECT_EQ(Run({"calibrate", "temperature", "--known", "15"}), 2); // no --samples/--duration
    EXPECT_EQ(Run({"calibrate", "magnetometer", "--step", "5", "--samples", "40"}), 2);
    EXPECT_EQ(Run({"calibrate", "barometer"}), 2);
    EXPECT_EQ(Run({"calibrate", "pressure"}), 2);
}

} // namespace
