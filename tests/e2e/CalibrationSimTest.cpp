// Sensor calibrations end to end: the link against the simulated instrument,
// whose magnetometer sees a known distorted field and whose pressure,
// temperature and tilt readings carry the head's offset words.

#include "CSimInstrument.h"
#include "calibration/SensorCalibration.h"
#include "data/CSensorData.h"
#include "link/CPdComm.h"
#include "math/Matrix.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace hw = rd::calib::head_word;

constexpr double kPi = 3.14159265358979323846;
// The simulated site's field: 2150 counts horizontal, -4100 vertical.
const double kFieldCounts = std::hypot(2150.0, 4100.0);

// Each test starts a simulated instrument and connects a CPdComm link to it through a scripted UI
// host. It snapshots the user configuration so every test can check at the end that calibration
// left both sides in command mode with that configuration unchanged.
class CalibrationSim : public ::testing::Test {
protected:
    // speedUp runs the simulator faster than real time. A test that passes 2.0 expects about two
    // samples a second.
    void StartSim(rd::sim::Options::Sensors sensors, double speedUp = 100.0) {
        rd::sim::Options options;
        options.speedUp = speedUp;
        options.sensors = sensors;
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
        // The link reports to the scripted host, and the record waits below count that host's
        // notifications.
        link.SetOwner(&host);
        link.SetShowMessages(0);
        link.SetCalibrationTickMs(50);
        ASSERT_TRUE(link.Open(sim->DevicePath()));
        ASSERT_TRUE(link.Connect()) << link.LastMessage();
        // The snapshot is taken right after connecting, before any calibration writes, to serve as
        // the reference for ExpectCommandModeAndUserConfigRestored.
        userBefore = UserImage(sim->Config());
    }
    void TearDown() override {
        // The observer is removed before disconnecting so no callback outlives the state it
        // captured. sim may be null if StartSim failed or a test already reset it.
        link.SetRecordObserver(nullptr);
        link.Disconnect();
        if (sim)
            sim->Stop();
    }
    // The user image is copied into an owned vector so it can still be compared after the
    // instrument's config has changed.
    static std::vector<std::uint8_t> UserImage(const CPdConf& conf) {
        const auto image = conf.UserImage();
        return {image.begin(), image.end()};
    }
    // Waits until the link has decoded `count` more sensor records.
    bool WaitForSensorRecords(std::uint64_t count) {
        // The target counts from the present total, so only new records are counted. A
        // notification may come from a record that is not a sensor record, so the loop checks the
        // count again after each one. It gives up if 20 s pass without any notification.
        const std::uint64_t target = link.LatestCalibrationReading().sensorRecords + count;
        while (link.LatestCalibrationReading().sensorRecords < target) {
            const auto seen = host.CountNotifications(rd::kWmRecordArrived);
            if (!host.WaitForNotificationCount(rd::kWmRecordArrived, seen + 1, 20s))
                return false;
        }
        return true;
    }
    void ExpectCommandModeAndUserConfigRestored() {
        EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
        EXPECT_EQ(link.State(), CPdComm::kStateCommand);
        EXPECT_EQ(UserImage(sim->Config()), userBefore);
    }

    // Magnetometer vectors of the sensor records of one more compass run at the
    // instrument's present calibration (nothing written).
    std::vector<std::array<double, 3>> CollectCorrected(int records) {
        // The mutex guards vectors between the observer's calls and the final read below.
        std::mutex lock;
        std::vector<std::array<double, 3>> vectors;
        link.SetRecordObserver([&](std::span<const std::uint8_t> record) {
            // Only sensor records carry the magnetometer vector. Each one is decoded by a fresh
            // CSensorData with default settings.
            if (record[rd::kRecordIdOffset] != rd::record_id::kSensor)
                return;
            CSensorData decoder;
            decoder.Decode(record);
            const auto& v = decoder.Values();
            std::lock_guard guard(lock);
            vectors.push_back(
                {double(v.magnetometerX), double(v.magnetometerY), double(v.magnetometerZ)});
        });
        EXPECT_TRUE(link.StartCompassCal(CCompassCalib::kModeStepZDown + 99, false, false))
            << link.LastMessage();
        EXPECT_TRUE(WaitForSensorRecords(static_cast<std::uint64_t>(records)));
        // The observer is removed after the stop so later records add nothing. The lock below then
        // waits for any call still in progress.
        link.StopCompassCal();
        link.SetRecordObserver(nullptr);
        std::lock_guard guard(lock);
        return vectors;
    }

    std::unique_ptr<CSimInstrument> sim;
    rd::ScriptedUiHost host;
    CPdComm link;
    std::vector<std::uint8_t> userBefore;
};

// ---- Compass and magnetometer ----------------------------------------------------

struct Distortion {
    // hardIron is an offset in counts and softIron is a 3 x 3 matrix in row order.
    // WorstHeadingErrorDeg undoes them as field = S^-1 (raw - hard iron).
    std::array<double, 3> hardIron;
    std::array<double, 9> softIron;
};

rd::sim::Options::Sensors TurningSensors(const Distortion& d, bool zDown) {
    rd::sim::Options::Sensors sensors;
    // With pitch and roll at 0, the heading depends on X and Y alone. zDown chooses which way up
    // the head points.
    sensors.rotateDegPerSecond = 0.9; // one turn in 400 records
    sensors.hardIron = d.hardIron;
    sensors.softIron = d.softIron;
    sensors.zDown = zDown;
    sensors.pitchDeg = 0.0;
    sensors.rollDeg = 0.0;
    return sensors;
}

// Worst heading error of corrected vectors: the true heading follows from the
// known distortion undone from the raw vector (raw = K^-1 m - offset words).
double WorstHeadingErrorDeg(const std::vector<std::array<double, 3>>& corrected,
                            const CCompassCalib::HeadWords& words, const Distortion& d) {
    // Words 0 to 8 hold the correction matrix K in row order, scaled so that 32767 is 1.0. Words 9
    // to 11 hold the offsets in counts.
    math::Matrix k(3, 3), s(3, 3);
    for (std::size_t i = 0; i < 9; ++i) {
        k(i / 3, i % 3) = words[i] / 32767.0;
        s(i / 3, i % 3) = d.softIron[i];
    }
    const math::Matrix kInverse = k.Inverse(), sInverse = s.Inverse();
    double worst = 0.0;
    for (const auto& m : corrected) {
        std::array<double, 3> raw{}, field{};
        for (std::size_t r = 0; r < 3; ++r) {
            for (std::size_t c = 0; c < 3; ++c)
                raw[r] += kInverse(r, c) * m[c];
            // Per axis this is raw = (K^-1 m) - offset word - hard iron. The next loop then
            // applies S^-1 to raw.
            raw[r] -= words[9 + r] + d.hardIron[r];
        }
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                field[r] += sInverse(r, c) * raw[c];
        const double truth = std::atan2(-field[1], field[0]);
        const double shown = std::atan2(-m[1], m[0]);
        // remainder wraps the difference into plus or minus 180 degrees, so 359 against 1 counts
        // as 2 degrees and not 358.
        double error = std::remainder(shown - truth, 2.0 * kPi) * 180.0 / kPi;
        worst = std::max(worst, std::abs(error));
    }
    return worst;
}

} // namespace

TEST_F(CalibrationSim, TwoDimensionalCompassRecoversTheHardIronAndCorrectsTheHeading) {
    // The offsets are compared after scaling by 100, within 1% of the field strength. That
    // strength is hypot(2150, 4100), about 4630 counts, so the tolerance is about 46 counts.
    const Distortion d{{300.0, -200.0, 50.0}, {1.08, 0, 0, 0, 0.95, 0, 0, 0, 1.0}};
    StartSim(TurningSensors(d, false));
    ASSERT_TRUE(link.StartCompassCal(CCompassCalib::kMode2D, false, true)) << link.LastMessage();
    // The calibration starts from the identity written to the instrument.
    EXPECT_EQ(link.CompassHeadWords(), CCompassCalib::IdentityHeadWords());
    ASSERT_TRUE(WaitForSensorRecords(480)); // a little more than one turn
    ASSERT_TRUE(link.StopCompassCal()) << link.LastMessage();
    const auto result = link.GetCompassCalResult();
    EXPECT_NEAR(result.result.offsets[0] * 100.0, 300.0, 0.01 * kFieldCounts);
    EXPECT_NEAR(result.result.offsets[1] * 100.0, -200.0, 0.01 * kFieldCounts);
    EXPECT_EQ(result.result.badSamples, 0);
    const double estimate = result.errorEstimateDeg;
    EXPECT_GT(estimate, 1.0); // 1.08 / 0.95 is far from round

    ASSERT_TRUE(link.WriteCompassCal()) << link.LastMessage();
    const auto words = link.CompassHeadWords();
    // Reading the X offset word back from the simulator's config shows that the write reached the
    // instrument.
    EXPECT_EQ(sim->Config().GetHeadSystemWord(CCompassCalib::kHeadOffset + 18), words[9]);
    EXPECT_EQ(words[11], 0); // Z offset untouched in two dimensions

    // At 0.9 degrees per record, 400 records make one full turn, so the corrected vectors cover
    // every heading.
    const auto corrected = CollectCorrected(420);
    ASSERT_GE(corrected.size(), 400u);
    // Below the estimate the calibration reports, and well inside what a
    // compass needs (the samples' noise moves the worst case by a few tenths).
    EXPECT_LT(WorstHeadingErrorDeg(corrected, words, d), estimate);
    EXPECT_LT(WorstHeadingErrorDeg(corrected, words, d), 1.5);
    ExpectCommandModeAndUserConfigRestored();
}

// Step one runs with Z down. The simulator is then turned over, and step two runs with Z up. The
// result combines both steps.
TEST_F(CalibrationSim, ThreeDimensionalStepsOneAndTwoRecoverTheHardIron) {
    const Distortion d{{250.0, -180.0, 0.0}, {1.04, 0, 0, 0, 0.98, 0, 0, 0, 1.0}};
    StartSim(TurningSensors(d, true));
    ASSERT_TRUE(link.StartCompassCal(CCompassCalib::kModeStepZDown, false, false))
        << link.LastMessage();
    ASSERT_TRUE(WaitForSensorRecords(480));
    EXPECT_TRUE(link.LatestCalibrationReading().zAxisDown);
    ASSERT_TRUE(link.StopCompassCal()) << link.LastMessage();

    sim->SetSensors(TurningSensors(d, false));
    ASSERT_TRUE(link.StartCompassCal(CCompassCalib::kModeStepZUp, false, false))
        << link.LastMessage();
    ASSERT_TRUE(WaitForSensorRecords(480));
    EXPECT_FALSE(link.LatestCalibrationReading().zAxisDown);
    ASSERT_TRUE(link.StopCompassCal()) << link.LastMessage();
    const auto result = link.GetCompassCalResult().result;
    EXPECT_NEAR(result.offsets[0] * 100.0, 250.0, 0.01 * kFieldCounts);
    EXPECT_NEAR(result.offsets[1] * 100.0, -180.0, 0.01 * kFieldCounts);
    // The X/Y ratio is taken out: 1.04 / 0.98 > 1, so K11 = 0.98 / 1.04.
    EXPECT_NEAR(result.matrix[0], 0.98 / 1.04, 0.01);
    // K22 is held at exactly 1, and K11 takes the ratio, about 0.942.
    EXPECT_NEAR(result.matrix[4], 1.0, 1e-9);

    ASSERT_TRUE(link.WriteCompassCal()) << link.LastMessage();
    const auto corrected = CollectCorrected(420);
    ASSERT_GE(corrected.size(), 400u);
    EXPECT_LT(WorstHeadingErrorDeg(corrected, link.CompassHeadWords(), d), 1.0);
    ExpectCommandModeAndUserConfigRestored();
}

// Three records at about two a second fall far short of 40 samples. The second pass also stops the
// stream before the stop call. Both passes must fail with the same message, leave no calibration
// running and restore the instrument.
TEST_F(CalibrationSim, CompassStoppedBeforeFortySamplesOrWithoutStreamFails) {
    // Two samples a second: the start's own pauses and a busy machine must not
    // bring forty before the stop arrives.
    StartSim(TurningSensors({{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}}, false), 2.0);
    for (bool streamStops : {false, true}) {
        auto sensors = TurningSensors({{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}}, false);
        sim->SetSensors(sensors);
        ASSERT_TRUE(link.StartCompassCal(CCompassCalib::kMode2D, false, false));
        ASSERT_TRUE(WaitForSensorRecords(3));
        if (streamStops) {
            sensors.streaming = false;
            sim->SetSensors(sensors);
        }
        EXPECT_EQ(link.StopCompassCal(), 0);
        EXPECT_EQ(link.LastMessage(), "Too few samples for a calibration: at least 40 are needed.");
        EXPECT_FALSE(link.CompassCalibrationRunning());
        ExpectCommandModeAndUserConfigRestored();
    }
}

// ---- Pressure ---------------------------------------------------------------------

TEST_F(CalibrationSim, PressureOffsetTrimsTheReadingToTheDepth) {
    // The simulated head reads 1.35 m, and a known depth of 1.0 m is given. reported starts at 99
    // so the test can see that the call overwrites it.
    rd::sim::Options::Sensors sensors;
    sensors.pressureM = 1.35;
    StartSim(sensors);
    double reported = 99.0;
    ASSERT_TRUE(link.SetPressureOffset(1.0, reported)) << link.LastMessage();
    const auto& outcome = link.LastPressureCalibration();
    EXPECT_NEAR(outcome.pressure, 1.35, 0.02);
    ASSERT_TRUE(outcome.word.has_value());
    EXPECT_EQ(sim->Config().GetHeadSystemWord(hw::kPressureOffset), *outcome.word);
    EXPECT_EQ(outcome.text, "Successful calibration!\rOffset: 0.00 m.");
    EXPECT_NEAR(reported, 0.0, 0.005);
    ExpectCommandModeAndUserConfigRestored();

    // Measured again, the instrument reads the depth.
    ASSERT_TRUE(link.SetPressureOffset(1.0, reported)) << link.LastMessage();
    EXPECT_NEAR(link.LastPressureCalibration().pressure, 1.0, 0.02);
}

TEST_F(CalibrationSim, ZeroPressureRestartsOnceThenFails) {
    rd::sim::Options::Sensors sensors;
    sensors.pressureM = 0.0;
    StartSim(sensors);
    // The word is set on the link's own config and not on the simulator, so the calibration starts
    // from 20000. It restarts once with kPressureRestartOffsetWord, fails again, returns no word
    // and adds the error after a carriage return.
    link.Conf().SetHeadSystemWord(hw::kPressureOffset, 20000);
    double reported = 0.0;
    EXPECT_EQ(link.SetPressureOffset(0.5, reported), 0);
    const auto& outcome = link.LastPressureCalibration();
    EXPECT_EQ(outcome.error, "Invalid pressure offset.");
    EXPECT_EQ(outcome.text, "Calibration failed!\rOffset: 0.00 m.\rInvalid pressure offset.");
    EXPECT_FALSE(outcome.word.has_value());
    // The restart wrote 13107 to the instrument.
    EXPECT_EQ(sim->Config().GetHeadSystemWord(hw::kPressureOffset),
              rd::calib::kPressureRestartOffsetWord);
    ExpectCommandModeAndUserConfigRestored();
}

TEST_F(CalibrationSim, PressureWithoutGainFailsAtOnce) {
    // With the gain and its multiplier both at 0, the calibration fails before measuring. No
    // progress dialog opens and the streamed-record count does not change.
    StartSim({});
    link.Conf().SetHeadSystemWord(hw::kPressureGain, 0);
    link.Conf().SetHeadSystemWord(hw::kPressureGainMultiplier, 0);
    const auto streamed = sim->GetStats().recordsStreamed;
    double reported = 0.0;
    EXPECT_EQ(link.SetPressureOffset(1.0, reported), 0);
    EXPECT_EQ(link.LastPressureCalibration().text, "Calibration failed!\rOffset: 0.00 m.");
    EXPECT_FALSE(host.ProgressOpen());
    EXPECT_EQ(sim->GetStats().recordsStreamed, streamed); // never measured
    ExpectCommandModeAndUserConfigRestored();
}

// This test covers two failure paths. Without a stream the text ends in "No pressure sensor
// data.". A cancel confirmed with Yes gives cancelled and the shorter failure text. Both paths
// restore the instrument.
TEST_F(CalibrationSim, PressureWithoutDataOrCancelledEndsRestored) {
    rd::sim::Options::Sensors sensors;
    sensors.streaming = false;
    StartSim(sensors);
    double reported = 0.0;
    EXPECT_EQ(link.SetPressureOffset(1.0, reported), 0);
    EXPECT_EQ(link.LastPressureCalibration().text,
              "Calibration failed!\rOffset: 0.00 m.\rNo pressure sensor data.");
    ExpectCommandModeAndUserConfigRestored();

    // The cancel and the answer are queued before the call because SetPressureOffset runs until
    // the calibration ends.
    host.PressCancelOnProgressText("Calibrating...");
    host.QueueAnswer(rd::UiAnswer::Yes); // "Are you sure you want to Cancel?"
    EXPECT_EQ(link.SetPressureOffset(1.0, reported), 0);
    EXPECT_TRUE(link.LastPressureCalibration().cancelled);
    EXPECT_EQ(link.LastPressureCalibration().text, "Calibration failed!\rOffset: 0.00 m.");
    EXPECT_TRUE(host.LogContains("Are you sure you want to Cancel?"));
    ExpectCommandModeAndUserConfigRestored();
}

// ---- Temperature and tilt -----------------------------------------------------------

TEST_F(CalibrationSim, TemperatureCalibrationReadsTheKnownTemperatureAfterwards) {
    rd::sim::Options::Sensors sensors;
    sensors.temperatureC = 14.0;
    StartSim(sensors, 20.0);
    ASSERT_TRUE(link.StartCalMeasurement()) << link.LastMessage();
    // The calibration measurement runs at a one-second interval on the instrument.
    EXPECT_EQ(sim->Config().GetMeasurementIntervalSeconds(), 1);
    ASSERT_TRUE(WaitForSensorRecords(2));
    ASSERT_TRUE(link.StopCalMeasurement()) << link.LastMessage();
    ExpectCommandModeAndUserConfigRestored();
    EXPECT_NEAR(link.LatestCalibrationReading().temperatureC, 14.0, 0.02);
    // The known temperature, 15.0, differs from the 14.0 just read, so the next measurement shows
    // whether the correction was applied.
    ASSERT_TRUE(link.WriteTemperatureCal(15.0)) << link.LastMessage();

    ASSERT_TRUE(link.StartCalMeasurement()) << link.LastMessage();
    ASSERT_TRUE(WaitForSensorRecords(2));
    ASSERT_TRUE(link.StopCalMeasurement()) << link.LastMessage();
    EXPECT_NEAR(link.LatestCalibrationReading().temperatureC, 15.0, 0.02);
    ExpectCommandModeAndUserConfigRestored();
}

TEST_F(CalibrationSim, TiltCalibrationLevelsBothOrientations) {
    // Each pass uses a fresh simulator tilted by 2.0 degrees pitch and -1.5 degrees roll. Writing
    // the tilt calibration sets the first word of that orientation's block, and the next
    // measurement must read level within 0.11 degrees.
    for (bool zDown : {false, true}) {
        SCOPED_TRACE(zDown ? "Z down" : "Z up");
        rd::sim::Options::Sensors sensors;
        sensors.pitchDeg = 2.0;
        sensors.rollDeg = -1.5;
        sensors.zDown = zDown;
        StartSim(sensors, 20.0);
        // Z down goes through the three-attempt start that ends in the level check.
        ASSERT_TRUE(link.StartTiltCalMeasurement(!zDown)) << link.LastMessage();
        ASSERT_TRUE(WaitForSensorRecords(2));
        ASSERT_TRUE(link.StopCalMeasurement()) << link.LastMessage();
        const auto reading = link.LatestCalibrationReading();
        EXPECT_EQ(reading.zAxisDown, zDown);
        ASSERT_TRUE(link.WriteTiltCal(reading.zAxisDown)) << link.LastMessage();
        const std::size_t first = zDown ? hw::kTiltDownFirst : hw::kTiltUpFirst;
        EXPECT_NE(sim->Config().GetHeadSystemWord(first), 0);

        ASSERT_TRUE(link.StartTiltCalMeasurement(true)) << link.LastMessage();
        ASSERT_TRUE(WaitForSensorRecords(2));
        ASSERT_TRUE(link.StopCalMeasurement()) << link.LastMessage();
        EXPECT_NEAR(link.LatestCalibrationReading().pitchDeg, 0.0, 0.11);
        EXPECT_NEAR(link.LatestCalibrationReading().rollDeg, 0.0, 0.11);
        ExpectCommandModeAndUserConfigRestored();
        // TearDown is called here because one test starts two simulators. Resetting sim makes the
        // automatic TearDown at the end skip Stop.
        TearDown();
        sim.reset();
    }
}
