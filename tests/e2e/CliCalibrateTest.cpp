// riverdesk-cli calibrate against the simulated instrument.

#include "CSimInstrument.h"
#include "Cli.h"
#include "calibration/CCompassCalib.h"
#include "calibration/SensorCalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Fixture for the calibrate tests: each test gets its own simulated instrument and a settings file
// path, and `Run` drives the command line against them with its output captured.
class CliCalibrate : public ::testing::Test {
protected:
    // The simulator reports 14 degC. The temperature test compares this against `--known 15`.
    void SetUp() override {
        rd::sim::Options options;
        options.speedUp = 20.0;
        options.sensors.temperatureC = 14.0;
        m_sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(m_sim->Start(error)) << error;
        // The process id keeps concurrent test processes from sharing one settings file. The file
        // is only created by the command line itself, and TearDown deletes it.
        m_settings = (std::filesystem::temp_directory_path() /
                      ("rd_cli_calibrate_" + std::to_string(::getpid()) + ".ini"))
                         .string();
    }
    void TearDown() override {
        m_sim->Stop();
        std::filesystem::remove(m_settings);
    }
    int Run(std::vector<std::string> args) {
        // The port and settings options go in front of the caller's arguments, so every run talks
        // to this simulator and this settings file.
        args.insert(args.begin(), {"--port", m_sim->DevicePath(), "--settings", m_settings});
        std::ostringstream out, err;
        // The streams are captured into members after each run, so a test reads only the output of
        // its most recent `Run`.
        const int status = cli::RunCli(args, out, err, cli::Terminals{});
        m_out = out.str();
        m_err = err.str();
        return status;
    }
    std::unique_ptr<CSimInstrument> m_sim;
    std::string m_settings, m_out, m_err;
};

TEST_F(CliCalibrate, TemperatureWritesTheOffsetAndReportsItsKeys) {
    // The image is read out of this local copy, so the copy must outlive `userBefore`. The bytes
    // are copied into `before` for the later comparison.
    const CPdConf configBefore = m_sim->Config(); // the image lives in it
    const auto userBefore = configBefore.UserImage();
    const std::vector<std::uint8_t> before(userBefore.begin(), userBefore.end());
    ASSERT_EQ(
        Run({"--json", "calibrate", "temperature", "--known", "15", "--samples", "2", "--write"}),
        0)
        << m_err;
    // The measured 14 degC and the known 15 degC differ by 1 degC, so the word stored at the
    // temperature offset index must come out as 200.
    const int word = m_sim->Config().GetHeadSystemWord(rd::calib::head_word::kTemperatureOffset);
    EXPECT_EQ(word, 200); // 1 degC at the simulated scale 32768
    // Each key is matched as an exact substring, spacing included, so these checks depend on how
    // the JSON writer lays out a key and its value.
    for (const std::string key :
         {"\"temperature_c\": 14", "\"known_c\": 15", "\"offset_word\": 200", "\"written\": true",
          "\"ok\": true", "\"error\": null"})
        EXPECT_NE(m_out.find(key), std::string::npos) << key << "\n" << m_out;
    const CPdConf configAfter = m_sim->Config();
    const auto userAfter = configAfter.UserImage();
    // A calibration writes head system words only, so the user image must be byte for byte what it
    // was before the run.
    EXPECT_EQ(std::vector<std::uint8_t>(userAfter.begin(), userAfter.end()), before);
}

TEST_F(CliCalibrate, CompassWithTooFewSamplesFailsAndWritesNothing) {
    // Five samples are below the minimum of 40. That is a failed calibration (status 1), not a
    // usage error (status 2), and `--write` writes nothing.
    EXPECT_EQ(Run({"--json", "calibrate", "compass", "--samples", "5", "--write"}), 1);
    EXPECT_NE(m_err.find("Too few samples for a calibration: at least 40 are needed."),
              std::string::npos)
        << m_err;
    EXPECT_NE(m_out.find("\"written\": false"), std::string::npos) << m_out;
    EXPECT_NE(m_out.find("\"head_words\": null"), std::string::npos) << m_out;
    // Even after the failure, the simulator is left in command state rather than mid-sampling.
    EXPECT_EQ(m_sim->State(), rd::sim::kStateCommand);
}

// Every case here is rejected as a usage error with status 2.
TEST_F(CliCalibrate, UsageErrors) {
    EXPECT_EQ(Run({"calibrate", "temperature", "--known", "15"}), 2); // no --samples/--duration
    // The passing runs use only steps 1 and 2, and a step of 5 is refused.
    EXPECT_EQ(Run({"calibrate", "magnetometer", "--step", "5", "--samples", "40"}), 2);
    EXPECT_EQ(Run({"calibrate", "barometer"}), 2);
    EXPECT_EQ(Run({"calibrate", "pressure"}), 2);
}

} // namespace

namespace {

// The three-dimensional calibration across two runs of the program: the first
// turn (Z axis down) is kept in the settings store, the second (Z axis up)
// completes it in a later run and writes the result.
class CliMagnetometerSteps : public CliCalibrate {
protected:
    // Overrides the base SetUp completely. It uses a faster simulator and a turning sensor, and
    // removes any leftover settings file, because step two depends on what step one kept there.
    void SetUp() override {
        rd::sim::Options options;
        options.speedUp = 100.0;
        options.sensors = Turning(true);
        m_sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(m_sim->Start(error)) << error;
        m_settings = (std::filesystem::temp_directory_path() /
                      ("rd_cli_magnetometer_" + std::to_string(::getpid()) + ".ini"))
                         .string();
        std::filesystem::remove(m_settings);
    }
    // Builds level, turning sensors with a fixed hard iron offset and soft iron matrix. `zDown`
    // chooses the orientation, and the two steps need opposite ones.
    static rd::sim::Options::Sensors Turning(bool zDown) {
        rd::sim::Options::Sensors sensors;
        // At 0.9 deg/s, the 480 samples used below cover 432 degrees, so more than one full turn.
        sensors.rotateDegPerSecond = 0.9; // one turn in 400 records
        sensors.hardIron = {250.0, -180.0, 0.0};
        sensors.softIron = {1.04, 0, 0, 0, 0.98, 0, 0, 0, 1.0};
        sensors.zDown = zDown;
        sensors.pitchDeg = 0.0;
        sensors.rollDeg = 0.0;
        return sensors;
    }
    // Reads the whole settings file as text, so the test can look for the kept step one entry.
    std::string SettingsText() const {
        std::ifstream file(m_settings);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
};

TEST_F(CliMagnetometerSteps, StepTwoInALaterRunCompletesStepOne) {
    const CPdConf configBefore = m_sim->Config(); // the image lives in it
    const auto userBefore = configBefore.UserImage();
    const std::vector<std::uint8_t> before(userBefore.begin(), userBefore.end());
    // Step one without `--write` only keeps its result in the settings store, and the JSON reports
    // nothing written.
    ASSERT_EQ(Run({"--json", "calibrate", "magnetometer", "--step", "1", "--samples", "480"}), 0)
        << m_err;
    EXPECT_NE(m_err.find("will be erased when calibrating the compass."), std::string::npos);
    EXPECT_NE(SettingsText().find("MagnetometerStep1=v1;"), std::string::npos) << SettingsText();
    EXPECT_NE(m_out.find("\"written\": false"), std::string::npos) << m_out;

    // The same simulator and settings file are used, now turned over, as a later run would find
    // them.
    m_sim->SetSensors(Turning(false));
    ASSERT_EQ(
        Run({"--json", "calibrate", "magnetometer", "--step", "2", "--samples", "480", "--write"}),
        0)
        << m_err;
    EXPECT_NE(m_out.find("\"written\": true"), std::string::npos) << m_out;
    // The tolerance for the offset words is 1% of this length, about 46 counts.
    const double fieldCounts = std::hypot(2150.0, 4100.0);
    const auto word = [&](int i) {
        // Compass words are two apart, so index i reads the word at `kHeadOffset + 2*i`.
        return m_sim->Config().GetHeadSystemWord(CCompassCalib::kHeadOffset + 2 * i);
    };
    // The instrument subtracts the offset words: they undo the hard iron.
    EXPECT_NEAR(-word(9), 250.0, 0.01 * fieldCounts);
    EXPECT_NEAR(-word(10), -180.0, 0.01 * fieldCounts);
    // The expected ratio is 0.98/1.04, about 0.942, so word 0 should be near 30877 out of 32767.
    EXPECT_NEAR(word(0) / 32767.0, 0.98 / 1.04, 0.01);
    EXPECT_EQ(m_sim->State(), rd::sim::kStateCommand);
    const CPdConf configAfter = m_sim->Config();
    const auto userAfter = configAfter.UserImage();
    // Writing the compass calibration must leave the user image untouched.
    EXPECT_EQ(std::vector<std::uint8_t>(userAfter.begin(), userAfter.end()), before);
}

TEST_F(CliMagnetometerSteps, StepTwoWithoutAKeptStepOneWritesNothing) {
    // The settings file was removed in SetUp, so step two finds no kept step one and cannot be
    // calculated.
    m_sim->SetSensors(Turning(false));
    const CPdConf configBefore = m_sim->Config(); // the image lives in it
    const auto headBefore = configBefore.HeadImage();
    const std::vector<std::uint8_t> before(headBefore.begin(), headBefore.end());
    EXPECT_EQ(
        Run({"--json", "calibrate", "magnetometer", "--step", "2", "--samples", "48", "--write"}),
        1);
    EXPECT_NE(m_err.find("The calibration could not be calculated."), std::string::npos) << m_err;
    EXPECT_NE(m_out.find("\"head_words\": null"), std::string::npos) << m_out;
    const CPdConf configAfter = m_sim->Config();
    const auto headAfter = configAfter.HeadImage();
    // The head image is compared byte for byte to show that `--write` wrote nothing.
    EXPECT_EQ(std::vector<std::uint8_t>(headAfter.begin(), headAfter.end()), before);
    EXPECT_EQ(m_sim->State(), rd::sim::kStateCommand);
}

} // namespace
