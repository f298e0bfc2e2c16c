// The link end to end against the simulated instrument on a pseudo-terminal.

#include "CSimInstrument.h"
#include "link/CPdComm.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Fixture that joins one CSimInstrument on a pseudo-terminal to a CPdComm link whose UI
// notifications go to a ScriptedUiHost. Each test calls StartSim itself, so the simulator options
// can differ per test, and TearDown has to handle a test that never made a simulator.
class LinkSim : public ::testing::Test {
protected:
    void StartSim(rd::sim::Options options = {}) {
        // A speedUp of exactly 1.0 becomes 10.0, whether it was left as given or set by the
        // caller, so the simulated instrument runs ten times faster here. Any other value passes
        // through unchanged.
        if (options.speedUp == 1.0)
            options.speedUp = 10.0;
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        // An ASSERT inside this helper returns only from StartSim. The calling test then carries
        // on with the link unopened.
        ASSERT_TRUE(sim->Start(error)) << error;
        // The owner is set before Open, so every notification from the link, including those
        // raised while connecting, reaches the host the tests inspect.
        link.SetOwner(&host);
        link.SetShowMessages(0);
        ASSERT_TRUE(link.Open(sim->DevicePath()));
    }
    void TearDown() override {
        // The link is disconnected while the simulated instrument is still running. sim stays null
        // when StartSim was never reached, hence the check.
        link.Disconnect();
        if (sim)
            sim->Stop();
    }

    std::unique_ptr<CSimInstrument> sim;
    rd::ScriptedUiHost host;
    CPdComm link;
};

TEST_F(LinkSim, ConnectReadsIdentityConfigurationClockAndBattery) {
    StartSim();
    // Connect must bring the link to command mode and read all three configuration blocks. On
    // failure, LastMessage carries the reason.
    ASSERT_TRUE(link.Connect()) << link.LastMessage();
    EXPECT_EQ(link.State(), CPdComm::kStateCommand);
    EXPECT_TRUE(link.Conf().HasHardwareConfig());
    EXPECT_TRUE(link.Conf().HasHeadConfig());
    EXPECT_TRUE(link.Conf().HasUserConfig());
    EXPECT_EQ(link.Conf().GetSerialNumber(), sim->Config().GetSerialNumber());

    // With the instrument's clock set an hour back, the link reports a positive offset. Whole
    // seconds plus the sub-second phase come to about 3600, with 5 s allowed for the exchange
    // itself.
    sim->SetClockOffsetSeconds(-3600);
    rd::CalendarTime instrument;
    ASSERT_TRUE(link.GetClock(instrument)) << link.LastMessage();
    const double difference = static_cast<double>(link.ClockOffsetSeconds()) + link.SecondPhase();
    EXPECT_NEAR(difference, 3600.0, 5.0);

    // The 200 mV tolerance in the next check absorbs the live reading around the 11900 mV the
    // simulator is given.
    sim->SetBatteryMillivolts(11900);
    EXPECT_NEAR(link.GetBattery(), 11900, 200); // the instrument reads a live voltage
    EXPECT_FALSE(link.GetID().empty());
}

TEST_F(LinkSim, FindsTheInstrumentWhenThePcStartsAtAWrongRate) {
    rd::sim::Options options;
    options.baudRate = 19200;
    // The simulator starts at 19200 baud while the PC side is set to 9600. Connect has to find the
    // instrument and then move it to 9600, which the three rate checks confirm.
    StartSim(options);
    ASSERT_TRUE(link.SetBaudRate(9600));
    ASSERT_TRUE(link.Connect()) << link.LastMessage();
    EXPECT_EQ(sim->BaudRate(), 9600u); // moved to the PC's configured rate
    EXPECT_EQ(link.BaudRate(), 9600u);
    EXPECT_EQ(link.ConfigBaudRate(), 9600u);
    EXPECT_TRUE(link.Conf().HasUserConfig());
}

TEST_F(LinkSim, CommandModeFromAMeasuringInstrument) {
    rd::sim::Options options;
    options.initialState = rd::sim::kStateMeasuring;
    StartSim(options);
    // The simulator starts in the measuring state, so SetCommandMode has to break it out without a
    // prior Connect.
    ASSERT_TRUE(link.SetCommandMode()) << link.LastMessage();
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
}

TEST_F(LinkSim, OnLineStreamDecodesRecordsUntilStopped) {
    StartSim();
    ASSERT_TRUE(link.Connect()) << link.LastMessage();
    // The decoders are sized from the beam and cell counts that Connect read, so they can only be
    // configured after Connect succeeds.
    link.ConfigureDecoders(link.Conf().GetBeamCount(), link.Conf().GetCellCount(), 0.001, 0, 0,
                           35.0);
    ASSERT_TRUE(link.StartMeasurement(CPdComm::kStartOnline)) << link.LastMessage();
    // Blocks for up to 60 s until the host has seen three record-arrived notifications. Only then
    // are the copied values checked.
    ASSERT_TRUE(host.WaitForNotificationCount(rd::kWmRecordArrived, 3, std::chrono::seconds(60)));
    EXPECT_EQ(link.Health().checksumErrors, 0u);
    // Each measurement carries a sensor record and a velocity profile: both
    // decoded, with the simulated river's values (battery 12.3 V, pressure 1.2
    // dbar, 12.5 degrees C, small noise) and one profile cell per cell.
    const SensorValues sensors = link.CopySensorValues();
    EXPECT_TRUE(sensors.decoded);
    EXPECT_NEAR(sensors.batteryVolts, 12.3, 0.11);
    EXPECT_NEAR(sensors.pressureDbar, 1.2, 0.02);
    EXPECT_NEAR(sensors.temperatureC, 12.5, 0.06);
    const CurrentValues current = link.CopyCurrentValues();
    EXPECT_TRUE(current.decoded);
    EXPECT_EQ(current.cells, link.Conf().GetCellCount());
    EXPECT_EQ(current.errorCode, 0u);
    EXPECT_GT(current.cell[0].velocityMps[0], 0.2);
    // StopMeasurement(true) must return the instrument to command mode, which the simulator's own
    // state confirms.
    ASSERT_TRUE(link.StopMeasurement(true)) << link.LastMessage();
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
}

TEST_F(LinkSim, ConfigurationWriteIsReadBackAndVerified) {
    StartSim();
    ASSERT_TRUE(link.Connect()) << link.LastMessage();
    link.Conf().SetDeploymentName("TESTER");
    // The deployment name is changed only in the link's copy. WriteConfig(true) carries it to the
    // instrument, where the simulator's configuration must now hold it.
    ASSERT_TRUE(link.WriteConfig(true)) << link.LastMessage();
    EXPECT_EQ(sim->Config().GetDeploymentName(), "TESTER");
}

TEST_F(LinkSim, FaultsEndWithTheSystemTexts) {
    rd::sim::Options options;
    rd::sim::Fault nak;
    nak.kind = rd::sim::FaultKind::Nak;
    nak.command = "BV";
    // Only the BV command is answered with a negative acknowledgement, so Connect still succeeds
    // and only GetBattery fails.
    options.faults.push_back(nak);
    StartSim(options);
    ASSERT_TRUE(link.Connect()) << link.LastMessage();
    EXPECT_EQ(link.GetBattery(), 0);
    // On failure GetBattery returns 0. The message joins the command name and the system text with
    // a carriage return.
    EXPECT_EQ(link.LastMessage(), "Command failed! (GetBattery)\rAcknowledge not received.");
    // The link stays usable after the failure.
    rd::CalendarTime t;
    EXPECT_TRUE(link.GetClock(t)) << link.LastMessage();
}

TEST_F(LinkSim, SilentInstrumentFailsTheConnection) {
    rd::sim::Options options;
    rd::sim::Fault silent;
    silent.kind = rd::sim::FaultKind::Silent;
    options.faults.push_back(silent);
    StartSim(options);
    // With automatic connection off, Connect gives up and reports failure. The check requires only
    // that the message starts with "Connection failed.".
    link.SetAutoConnectEnabled(0);
    EXPECT_FALSE(link.Connect());
    EXPECT_EQ(link.LastMessage().rfind("Connection failed.", 0), 0u) << link.LastMessage();
}

} // namespace
