/*
 * Tests the round trip between a CConfig plan and the CPdConf configuration record.
 * ToConfiguration writes each field in its stored unit (millimetres, tenths, minutes, seconds or
 * clock counts) and cuts strings to their stored lengths. FromConfiguration reads them back and
 * rebuilds lengths from the counts, so a few values return slightly smaller. When stored values
 * are out of range, FromConfiguration keeps the plan's own values or clamps them, and the head's
 * frequency and beam count limit what the plan may use.
 */
#include "config/CConfig.h"
#include "config/CPdConf.h"

#include <gtest/gtest.h>

namespace {

// Stands for an attached head by setting only its frequency in kHz and its beam count, which
// FromConfiguration uses to limit the plan.
CPdConf HeadOf(int frequencyKHz, int beams) {
    CPdConf conf;
    conf.SetHeadFrequencyKHz(static_cast<std::uint16_t>(frequencyKHz));
    conf.SetHeadBeamCount(static_cast<std::uint16_t>(beams));
    return conf;
}

// Sets nearly every stored field, with advanced settings on, so a field missing from either
// direction shows up. The Recompute at the end fills in the derived counts.
CConfig EditedPlan() {
    CConfig plan;
    plan.NewPlan(2000000.0, 2, 5);
    plan.useAdvancedSettings = 1;
    plan.measurementIntervalSeconds = 600;
    plan.averagingIntervalSeconds = 180;
    plan.numberOfCells = 7;
    plan.coordinateSystem = 2;
    plan.powerLevel = 2;
    plan.levelPowerLevel = 1;
    plan.fixedSoundSpeed = 1;
    plan.soundSpeedMps = 1480;
    plan.salinityPpt = 12.3;
    plan.diagnosticsEnabled = 1;
    plan.diagnosticsIntervalMinutes = 720;
    plan.diagnosticsAveragingSeconds = 20;
    plan.fileWrapping = 1;
    plan.analogInput2 = 1;
    plan.analogPowerOut = 1;
    plan.levelOffsetM = -1.234;
    plan.levelAveragingSeconds = 90;
    plan.qualityThreshold = 120;
    plan.shipFilterEnabled = 1;
    plan.shipFilterThreshold = 95;
    plan.shipFilterHoldSeconds = 600;
    plan.shipFilterFirstCell = 2;
    plan.shipFilterLastCell = 6;
    plan.riverBankRight = 0;
    plan.dischargeEnabled = 1;
    plan.dischargeAveragingHours = 3;
    plan.dischargeStartHour = 2;
    plan.dischargeFirstCell = 2;
    plan.dischargeLastCell = 5;
    plan.kaCount = 2;
    plan.kaLevelsM = {0.5f, 1.25f};
    plan.kaValuesM2 = {2.5f, 7.75f};
    plan.carriedWord = 0x1234;
    plan.deploymentName = "RIVER12";
    // 200 characters, more than the 180 the configuration keeps.
    plan.comment = std::string(200, 'c');
    plan.startTimeDayCount = rd::ToDayCount({2024, 5, 0, 17, 13, 45, 30, 0});
    plan.Recompute();
    return plan;
}

TEST(PlanToConfiguration, WritesEveryStoredField) {
    const CConfig plan = EditedPlan();
    ASSERT_TRUE(plan.IsValid()) << plan.validationMessage;
    CPdConf conf = HeadOf(2000, 2);
    plan.ToConfiguration(conf);

    // After writing, both the user part and the discharge part are marked as present.
    EXPECT_TRUE(conf.HasUserConfig());
    EXPECT_TRUE(conf.HasDischargeConfig());
    EXPECT_EQ(conf.GetConfigTag(), 5);
    EXPECT_EQ(conf.GetTransmitPulseCount(), plan.pulseCount);
    EXPECT_EQ(conf.GetBlankingCount(), plan.blankingCount);
    EXPECT_EQ(conf.GetReceiveLengthCount(), plan.receiveLengthCount);
    EXPECT_EQ(conf.GetPingIntervalCount(), plan.pingIntervalCount);
    EXPECT_EQ(conf.GetBurstCount(), 512);
    EXPECT_EQ(conf.GetPingsPerMeasurement(), plan.pingsPerMeasurement);
    EXPECT_EQ(conf.GetAveragingIntervalSeconds(), 180);
    EXPECT_EQ(conf.GetMeasurementIntervalSeconds(), 600);
    EXPECT_EQ(conf.GetBeamCount(), 2);
    EXPECT_FALSE(conf.GetContinuousProfile());
    EXPECT_TRUE(conf.GetTimingFlagB());
    EXPECT_EQ(conf.GetPowerLevel(), 2);
    EXPECT_EQ(conf.GetUpdateIntervalWord(), 2);
    EXPECT_EQ(conf.GetCoordinateSystem(), 2);
    EXPECT_EQ(conf.GetCellCount(), 7);
    // 110 cm cells: round(1.10 * 256 / Ur) with Ur = 0.02390625 m.
    EXPECT_EQ(conf.GetCellSizeCount(), 11779);
    // The name is cut to six characters and the comment to 180.
    EXPECT_EQ(conf.GetDeploymentName(), "RIVER1");
    EXPECT_EQ(conf.GetComment(), std::string(180, 'c'));
    const rd::CalendarTime start = conf.GetDeploymentStartTime();
    EXPECT_EQ(start.year, 2024);
    EXPECT_EQ(start.month, 5);
    EXPECT_EQ(start.day, 17);
    EXPECT_EQ(start.hour, 13);
    EXPECT_EQ(start.minute, 45);
    EXPECT_EQ(start.second, 30);
    EXPECT_EQ(conf.GetFileWrapping(), 1);
    // 720 minutes are stored as 43200 seconds.
    EXPECT_EQ(conf.GetDiagnosticsIntervalSeconds(), 720u * 60u);
    EXPECT_TRUE(conf.GetFixedSoundSpeed());
    EXPECT_TRUE(conf.GetDiagnosticsEnabled());
    EXPECT_TRUE(conf.GetDischargeEnabled());
    EXPECT_TRUE(conf.GetLevelEnabled());
    EXPECT_TRUE(conf.GetAnalogPowerOutEnabled());
    EXPECT_FALSE(conf.GetRiverBankRight());
    EXPECT_TRUE(conf.GetShipFilterEnabled());
    EXPECT_EQ(conf.GetSoundSpeedMps(), 1480);
    // 12.3 ppt is stored in tenths, as 123.
    EXPECT_EQ(conf.GetSalinityTenthsPpt(), 123);
    EXPECT_EQ(conf.GetDiagnosticsAveragingSeconds(), 20);
    EXPECT_EQ(conf.GetDiagnosticsBeams(), 4);
    EXPECT_EQ(conf.GetDiagnosticsPings(), plan.diagnosticsPings);
    EXPECT_EQ(conf.GetAnalogInputWord(), 0x0020);
    EXPECT_EQ(conf.GetLevelPowerLevel(), 1);
    // -1.234 m becomes -1234 mm, keeping the sign.
    EXPECT_EQ(conf.GetLevelOffsetMm(), -1234);
    EXPECT_EQ(conf.GetLevelAveragingSeconds(), 90);
    EXPECT_EQ(conf.GetQualityThreshold(), 120);
    EXPECT_EQ(conf.GetLevelPings(), 40);
    EXPECT_EQ(conf.GetLevelBlankingCount(), 5);
    EXPECT_EQ(conf.GetLevelReceiveLengthCount(), 416);
    EXPECT_EQ(conf.GetShipFilterThreshold(), 95);
    EXPECT_EQ(conf.GetShipFilterHoldSeconds(), 600);
    EXPECT_EQ(conf.GetShipFilterFirstCell(), 2);
    EXPECT_EQ(conf.GetShipFilterLastCell(), 6);
    EXPECT_EQ(conf.GetCarriedWord(), 0x1234);
    EXPECT_EQ(conf.GetKaEntryCount(), 2);
    // Levels are stored in millimetres, so 0.5 m is 500; values are stored in tenths of m², so 2.5
    // is 25.
    EXPECT_EQ(conf.GetKaLevelMm(0), 500);
    EXPECT_EQ(conf.GetKaLevelMm(1), 1250);
    EXPECT_EQ(conf.GetKaValueTenthM2(0), 25);
    EXPECT_EQ(conf.GetKaValueTenthM2(1), 77); // 0.1 m2 truncated
    EXPECT_EQ(conf.GetDischargeFirstCell(), 2);
    EXPECT_EQ(conf.GetDischargeLastCell(), 5);
    // 3 hours are stored as 180 minutes.
    EXPECT_EQ(conf.GetDischargeAveragingMinutes(), 180);
    EXPECT_EQ(conf.GetDischargeStartHour(), 2);
    EXPECT_EQ(conf.GetFixedCoefficients()[0], -246);
}

TEST(PlanFromConfiguration, ReadsBackWhatWasWritten) {
    const CConfig plan = EditedPlan();
    CPdConf conf = HeadOf(2000, 2);
    plan.ToConfiguration(conf);

    CConfig read;
    // Read with the second argument false, the plan comes back with advanced settings on and
    // hardware settings off.
    read.FromConfiguration(conf, false);
    EXPECT_EQ(read.useAdvancedSettings, 1);
    EXPECT_EQ(read.useHardwareSettings, 0);
    EXPECT_EQ(read.pingsFromAveragingInterval, 0);
    EXPECT_EQ(read.frequencyHz, 2000000.0);
    EXPECT_EQ(read.measurementIntervalSeconds, 600);
    EXPECT_EQ(read.averagingIntervalSeconds, 180);
    EXPECT_EQ(read.numberOfCells, 7);
    EXPECT_EQ(read.pulseCount, plan.pulseCount);
    EXPECT_EQ(read.blankingCount, plan.blankingCount);
    EXPECT_EQ(read.receiveLengthCount, plan.receiveLengthCount);
    EXPECT_EQ(read.pingIntervalCount, plan.pingIntervalCount);
    EXPECT_EQ(read.pingsPerMeasurement, plan.pingsPerMeasurement);
    // Counts are read as stored, so they match the written plan exactly; only the lengths rebuilt
    // from them may differ.
    EXPECT_EQ(read.measurementLoadPct, plan.measurementLoadPct);
    // Lengths come back from the counts: floor(Ur * 46 * 100) = 109 cm.
    EXPECT_DOUBLE_EQ(read.cellLengthCm, 109.0);
    // Count 11779 stands for 1.09997 m, shown floored to the centimetre.
    EXPECT_DOUBLE_EQ(read.cellSizeAlongM, 1.09);
    EXPECT_EQ(read.coordinateSystem, 2);
    EXPECT_EQ(read.powerLevel, 2);
    EXPECT_EQ(read.levelPowerLevel, 1);
    EXPECT_EQ(read.fixedSoundSpeed, 1);
    EXPECT_EQ(read.soundSpeedMps, 1480.0);
    EXPECT_NEAR(read.salinityPpt, 12.3, 1e-9);
    EXPECT_EQ(read.diagnosticsEnabled, 1);
    EXPECT_EQ(read.diagnosticsIntervalMinutes, 720);
    EXPECT_EQ(read.diagnosticsAveragingSeconds, 20);
    EXPECT_EQ(read.fileWrapping, 1);
    EXPECT_EQ(read.analogInput1, 0);
    EXPECT_EQ(read.analogInput2, 1);
    EXPECT_EQ(read.analogPowerOut, 1);
    EXPECT_NEAR(read.levelOffsetM, -1.234, 1e-9);
    EXPECT_EQ(read.levelAveragingSeconds, 90);
    EXPECT_EQ(read.qualityThreshold, 120);
    EXPECT_EQ(read.shipFilterEnabled, 1);
    EXPECT_EQ(read.shipFilterThreshold, 95);
    EXPECT_EQ(read.shipFilterHoldSeconds, 600);
    EXPECT_EQ(read.shipFilterFirstCell, 2);
    EXPECT_EQ(read.shipFilterLastCell, 6);
    EXPECT_EQ(read.riverBankRight, 0);
    EXPECT_EQ(read.dischargeEnabled, 1);
    EXPECT_EQ(read.dischargeAveragingHours, 3);
    EXPECT_EQ(read.dischargeStartHour, 2);
    EXPECT_EQ(read.dischargeFirstCell, 2);
    EXPECT_EQ(read.dischargeLastCell, 5);
    EXPECT_EQ(read.kaCount, 2);
    EXPECT_FLOAT_EQ(read.kaLevelsM[1], 1.25f);
    // 77 tenths read back as 7.7 m², so the 0.05 truncated on writing is lost.
    EXPECT_FLOAT_EQ(read.kaValuesM2[1], 7.7f);
    EXPECT_EQ(read.carriedWord, 0x1234);
    EXPECT_EQ(read.deploymentName, "RIVER1");
    // The rounded-down lengths still form a valid plan.
    EXPECT_TRUE(read.IsValid()) << read.validationMessage;
}

TEST(PlanFromConfiguration, HeadCapsBeamsAndTwoHundredKilohertzIsPlannedAs190) {
    CPdConf conf = HeadOf(200, 2);
    // Defaults are loaded first, then the beam count is raised above the head's two.
    conf.LoadDefaults(-1);
    conf.SetBeamCount(3);
    CConfig plan;
    plan.FromConfiguration(conf, true);
    // The 200 kHz head is planned at 190000 Hz, and the three configured beams are capped to the
    // head's two.
    EXPECT_EQ(plan.frequencyHz, 190000.0);
    EXPECT_EQ(plan.numberOfBeams, 2);
    EXPECT_EQ(plan.headBeamCount, 2);
    // Read with the second argument true, the plan comes back in hardware mode.
    EXPECT_EQ(plan.useHardwareSettings, 1);
}

TEST(PlanFromConfiguration, StoredValuesOutOfRangeKeepThePlansOwn) {
    CPdConf conf = HeadOf(2000, 2);
    conf.LoadDefaults(-1);
    // Values chosen out of range: a threshold of 10, 30 minutes of discharge averaging, first cell
    // 12 and last cell 0.
    conf.SetShipFilterThreshold(10);
    conf.SetDischargeAveragingMinutes(30);
    conf.SetDischargeStartHour(5); // beyond the 1-hour period
    conf.SetDischargeFirstCell(12);
    conf.SetDischargeLastCell(0);

    CConfig plan;
    plan.shipFilterThreshold = 77;
    plan.dischargeAveragingHours = 1;
    plan.dischargeFirstCell = 3;
    plan.dischargeLastCell = 8;
    plan.FromConfiguration(conf, false);
    // Each rejected value keeps what the plan held before reading. Only the start hour, which does
    // not fit the kept 1-hour period, is reset to 0.
    EXPECT_EQ(plan.shipFilterThreshold, 77);
    EXPECT_EQ(plan.dischargeAveragingHours, 1);
    EXPECT_EQ(plan.dischargeStartHour, 0);
    EXPECT_EQ(plan.dischargeFirstCell, 3);
    EXPECT_EQ(plan.dischargeLastCell, 8);

    // 360 minutes is a whole 6 hours and is taken, -1 is kept as the start hour, and a last cell
    // below the first is raised to it.
    conf.SetDischargeAveragingMinutes(360);
    conf.SetDischargeStartHour(-1);
    conf.SetDischargeFirstCell(6);
    conf.SetDischargeLastCell(4); // below the first: raised to it
    plan.FromConfiguration(conf, false);
    EXPECT_EQ(plan.dischargeAveragingHours, 6);
    EXPECT_EQ(plan.dischargeStartHour, -1);
    EXPECT_EQ(plan.dischargeFirstCell, 6);
    EXPECT_EQ(plan.dischargeLastCell, 6);
}

} // namespace
