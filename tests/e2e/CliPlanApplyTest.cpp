// ApplyPlan: a plan moved into the link's configuration container before a
// start. No line is needed; the container and the decoders are checked.
#include "config/CConfig.h"
#include "link/CPdComm.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

namespace {

class ApplyPlanTest : public ::testing::Test {
protected:
    // SetOwner routes the link's messages to the scripted host, whose recorded Messages() the
    // tests inspect; the head is set to 2000 kHz with two beams and only the pressure bit among
    // its sensors.
    void SetUp() override {
        link.SetOwner(&host);
        CPdConf& conf = link.Conf();
        conf.SetHeadFrequencyKHz(2000);
        conf.SetHeadBeamCount(2);
        conf.SetSensorFlags(rd::kSensorPressureBit); // no compass
        plan.NewPlan(2000000.0, 2, -1);
        plan.useAdvancedSettings = 1;
        plan.numberOfCells = 12;
        // Recompute runs after the fields are changed, and the first test recomputes again after
        // changing discharge fields, before calling ApplyPlan.
        plan.Recompute();
    }

    rd::ScriptedUiHost host;
    CPdComm link;
    CConfig plan;
};

TEST_F(ApplyPlanTest, PlanRecordsGoIntoTheContainerAndTheDecoders) {
    plan.dischargeEnabled = 1;
    plan.kaCount = 1;
    plan.kaLevelsM[0] = 1.0f;
    plan.kaValuesM2[0] = 2.0f;
    plan.Recompute();
    // ApplyPlan returns 1 when the plan is accepted, and the second argument gives the frequency
    // the plan is meant for.
    ASSERT_EQ(link.ApplyPlan(plan, 2000), 1);
    EXPECT_TRUE(link.Conf().HasUserConfig());
    EXPECT_TRUE(link.Conf().HasDischargeConfig());
    EXPECT_EQ(link.Conf().GetCellCount(), 12);
    EXPECT_EQ(link.Conf().GetKaEntryCount(), 1);
    EXPECT_EQ(link.Conf().GetHeadFrequencyKHz(), 2000) << "head block untouched";
    EXPECT_EQ(link.CurrentData().Beams(), 2);
    EXPECT_EQ(link.CurrentData().ConfiguredCells(), 12);
    EXPECT_DOUBLE_EQ(link.CurrentData().VelocityScaleMps(), 0.001);
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(ApplyPlanTest, FrequencyOfAnotherHeadIsRefused) {
    // Marks the configuration as read, so the plan is checked against the head's 2000 kHz.
    link.SetConfigurationRead(true);
    plan.coordinateSystem = 0;
    // 0 means refused: one message appears, nothing is moved into the container, and the plan's
    // coordinate system stays as it was.
    EXPECT_EQ(link.ApplyPlan(plan, 1000), 0);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text,
              "The instrument head frequency is 2000 kHz\rbut the configuration is speci"
              "fied for\ra 1000 kHz instrument.\r\rPlease check your configuration parameters.");
    EXPECT_FALSE(link.Conf().HasUserConfig()) << "nothing moved";
    EXPECT_EQ(plan.coordinateSystem, 0);
}

TEST_F(ApplyPlanTest, EnuWithoutCompassBecomesXyz) {
    link.SetConfigurationRead(true);
    plan.coordinateSystem = 0;
    ASSERT_EQ(link.ApplyPlan(plan, 2000), 1);
    EXPECT_EQ(plan.coordinateSystem, 1);
    EXPECT_EQ(link.Conf().GetCoordinateSystem(), 1);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(
        host.Messages()[0].text,
        "No compass installed.\rCannot use ENU coordinates.\r\rCoordinate system set to XYZ.");

    // With a compass ENU stays; with show messages off nothing is shown.
    link.Conf().SetSensorFlags(rd::kSensorCompassBit);
    // The previous apply left the plan at 1, so it is set back to 0 to test that ENU is kept when
    // a compass is fitted.
    plan.coordinateSystem = 0;
    ASSERT_EQ(link.ApplyPlan(plan, 2000), 1);
    EXPECT_EQ(link.Conf().GetCoordinateSystem(), 0);
    link.Conf().SetSensorFlags(0);
    link.SetShowMessages(0);
    ASSERT_EQ(link.ApplyPlan(plan, 2000), 1);
    EXPECT_EQ(plan.coordinateSystem, 1);
    // The message count stays at one from the first apply: with show messages off, the change to
    // XYZ was still made but no message was added.
    EXPECT_EQ(host.Messages().size(), 1u);
}

} // namespace
