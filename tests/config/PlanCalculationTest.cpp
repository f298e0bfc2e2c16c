/*
 * Tests the plan calculations of CConfig: unit conversions, the defaults NewPlan picks for each
 * frequency class, and what Recompute derives from them. Recompute turns lengths into hardware
 * counts and works out the ping interval, pings per measurement, load, power, energy, battery use
 * and memory. It also validates the plan, and the parameterized cases check that only the first
 * failing rule is reported, with its text, while the entered values stay as they were. Further
 * tests cover silent clamping in Validate, hardware mode where lengths come from counts, the reset
 * of advanced settings, and input that must neither wrap counts nor divide by zero.
 */
#include "config/CConfig.h"
#include "config/CPdConf.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 2 MHz plan for a two-beam head with the level on and diagnostics off.
CConfig TwoMegahertzPlan() {
    // NewPlan takes the frequency in Hz, the beam count and the configuration tag stored in the
    // plan (7 in a later test).
    CConfig plan;
    plan.NewPlan(2000000.0, 2, -1);
    return plan;
}

// Stores horizontal distances in the along-beam form the plan keeps: blanking in centimetres, cell
// size in metres.
void SetHorizontal(CConfig& plan, double blankingM, double cellM) {
    plan.blankingAlongCm = 100.0 * rd::HorizontalToAlongBeamM(blankingM);
    plan.cellSizeAlongM = rd::HorizontalToAlongBeamM(cellM);
}

TEST(PlanConversions, HorizontalAndAlongBeamRoundToCentimetres) {
    // Rounding is applied to the converted value, not per metre, so 2.0 m gives 2.21 rather than
    // twice 1.10. In reverse, 0.10 m drops to 0.09.
    EXPECT_DOUBLE_EQ(rd::HorizontalToAlongBeamM(1.0), 1.10);
    EXPECT_DOUBLE_EQ(rd::HorizontalToAlongBeamM(0.2), 0.22);
    EXPECT_DOUBLE_EQ(rd::HorizontalToAlongBeamM(2.0), 2.21);
    EXPECT_DOUBLE_EQ(rd::AlongBeamToHorizontalM(1.10), 1.00);
    EXPECT_DOUBLE_EQ(rd::AlongBeamToHorizontalM(0.22), 0.20);
    EXPECT_DOUBLE_EQ(rd::AlongBeamToHorizontalM(0.10), 0.09);
}

TEST(PlanConversions, FrequencyClassesUseTheirThresholds) {
    // Each class runs up to one below the next threshold: 609999 Hz is still 600 kHz, 610000 is 1
    // MHz, and 1010000 starts the 2 and 6 MHz class.
    EXPECT_EQ(rd::ClassOfFrequency(600000), rd::FrequencyClass::Khz600);
    EXPECT_EQ(rd::ClassOfFrequency(609999), rd::FrequencyClass::Khz600);
    EXPECT_EQ(rd::ClassOfFrequency(610000), rd::FrequencyClass::Mhz1);
    EXPECT_EQ(rd::ClassOfFrequency(1009999), rd::FrequencyClass::Mhz1);
    EXPECT_EQ(rd::ClassOfFrequency(1010000), rd::FrequencyClass::Mhz2And6);
    EXPECT_EQ(rd::ClassOfFrequency(6000000), rd::FrequencyClass::Mhz2And6);
}

TEST(NewPlan, TwoMegahertzDefaultsAndTiming) {
    const CConfig plan = TwoMegahertzPlan();
    EXPECT_EQ(plan.measurementIntervalSeconds, 300);
    EXPECT_EQ(plan.averagingIntervalSeconds, 120);
    EXPECT_DOUBLE_EQ(plan.cellSizeAlongM, 1.10);
    EXPECT_DOUBLE_EQ(plan.blankingAlongCm, 22.0);
    EXPECT_EQ(plan.numberOfCells, 9);
    EXPECT_EQ(plan.useAdvancedSettings, 0);
    EXPECT_EQ(plan.useHardwareSettings, 0);
    EXPECT_TRUE(plan.deploymentName.empty());
    EXPECT_TRUE(plan.comment.empty());

    // Up = 0.006 m, Uc = 750/32768 m, Ur = 0.02390625 m at 2 MHz.
    EXPECT_DOUBLE_EQ(plan.cellLengthCm, 110.0);
    // The pulse is half of the 110 cm cell, and the blanking count covers pulse plus blanking,
    // 0.55 + 0.22 = 0.77 m.
    EXPECT_DOUBLE_EQ(plan.pulseLengthCm, 55.0);
    EXPECT_EQ(plan.pulseCount, 92);         // ceil(0.55 / 0.006)
    EXPECT_EQ(plan.blankingCount, 34);      // ceil(0.77 / Uc)
    EXPECT_EQ(plan.receiveLengthCount, 46); // floor(1.10 / Ur)
    // g = 9*110 + 55 + 22 + 350 + 1500*Ur + 20, above the 1000 cm floor.
    const double g = 990.0 + 55.0 + 22.0 + 350.0 + 1500.0 * 0.02390625 + 20.0;
    // The sum is 1472.859375 cm, the same r used by the ping tests below.
    EXPECT_NEAR(plan.pingIntervalLengthCm, g, 1e-9);
    // The count is g in metres divided by the clock unit, rounded up.
    EXPECT_EQ(plan.pingIntervalCount, static_cast<int>(std::ceil(g * 0.01 / rd::kClockUnitM)));
    EXPECT_EQ(plan.burstCount, 512);
    EXPECT_EQ(plan.pingsPerMeasurement, 1); // 50 div 120 + 1
    EXPECT_EQ(plan.measurementLoadPct, 4);  // 1*2*100*0.5/24 = 4.17
    EXPECT_EQ(plan.continuousProfile, 0);
    EXPECT_EQ(plan.timingFlagB, 1);
    EXPECT_EQ(plan.diagnosticsBeams, 4);
    EXPECT_EQ(plan.levelPulseCount, 12);
    EXPECT_EQ(plan.levelBlankingCount, 5);
    EXPECT_EQ(plan.levelReceiveLengthCount, 416);
    EXPECT_EQ(plan.levelPings, 40);
    EXPECT_TRUE(plan.IsValid());
}

TEST(NewPlan, LowerFrequencyClassesGetTheirOwnCellAndBlanking) {
    CConfig plan;
    plan.NewPlan(600000.0, 2, 7);
    EXPECT_EQ(plan.configurationTag, 7);
    // At 600 kHz the cells are 2.21 m with 110 cm of blanking; 1 MHz keeps the 1.10 m cell of 2
    // MHz but gets 66 cm of blanking.
    EXPECT_DOUBLE_EQ(plan.cellSizeAlongM, 2.21);
    EXPECT_DOUBLE_EQ(plan.blankingAlongCm, 110.0);
    plan.NewPlan(1000000.0, 2, -1);
    EXPECT_DOUBLE_EQ(plan.cellSizeAlongM, 1.10);
    EXPECT_DOUBLE_EQ(plan.blankingAlongCm, 66.0);
}

TEST(NewPlan, CellTooLongForTheCountIsCappedForTheWholeTiming) {
    // 3 horizontal cells of 7.0 m (7.72 m along the beam) at 2 MHz: the
    // cell-size count holds at most floor(Ur * 65535 / 256 * 100) = 611 cm.
    CConfig plan = TwoMegahertzPlan();
    plan.numberOfCells = 3;
    SetHorizontal(plan, 0.2, 7.0);
    // Recompute is needed after the edits, because the values NewPlan derived still reflect the
    // 9-cell plan.
    plan.Recompute();
    // The cell is capped at 611 cm, and the pulse, the receive count and the ping interval all use
    // the capped length, so the counts stay consistent with each other.
    EXPECT_DOUBLE_EQ(plan.cellLengthCm, 611.0);
    EXPECT_DOUBLE_EQ(plan.pulseLengthCm, 305.5);
    EXPECT_EQ(plan.receiveLengthCount, 255); // floor(6.11 / Ur)
    EXPECT_EQ(plan.CellSizeCount(), 65429);  // round(6.11 * 256 / Ur): fits the count
    // g = 3*611 + 305.5 + 22 + 350 + 1500*Ur + 20, not the 772 cm cell asked for.
    const double g = 1833.0 + 305.5 + 22.0 + 350.0 + 1500.0 * 0.02390625 + 20.0;
    EXPECT_NEAR(plan.pingIntervalLengthCm, g, 1e-9);
    // With g = 2566.359375 cm, ceil(25.66359375 m / kClockUnitM) gives 1122.
    EXPECT_EQ(plan.pingIntervalCount, 1122);
    // The diagnostics pings too: min(12, floor(74000 / (4 * g))) = 7.
    EXPECT_EQ(plan.diagnosticsPings, 7);
}

TEST(PlanPings, AveragingRuleIsCappedByBeamsAndPingInterval) {
    CConfig plan = TwoMegahertzPlan();
    plan.averagingIntervalSeconds = 1;
    plan.measurementIntervalSeconds = 100;
    plan.Recompute();
    // min(50 div 1 + 1, 48 div 2, floor(74000 / (2 r))) = min(51, 24, 25) with
    // r = 9*110 + 55 + 22 + 350 + 1500*Ur + 20 = 1472.859375 cm.
    EXPECT_NEAR(plan.pingIntervalLengthCm, 1472.859375, 1e-9);
    // The beam rule wins, because 48 div 2 = 24 is below both 51 and 25.
    EXPECT_EQ(plan.pingsPerMeasurement, 24);
    // At the beam limit the load reads its 100 % ceiling.
    EXPECT_EQ(plan.measurementLoadPct, 100);

    // Longer profiles make the ping interval the limit: 40 cells give
    // r = 4882.859375 cm and floor(74000 / (2 r)) = 7.
    plan.numberOfCells = 40;
    plan.Recompute();
    EXPECT_NEAR(plan.pingIntervalLengthCm, 4882.859375, 1e-9);
    // 74000 / 9765.71875 = 7.58, floored to 7.
    EXPECT_EQ(plan.pingsPerMeasurement, 7);
}

TEST(PlanPings, LoadRuleGivesThePingsOfTheLoadAndBack) {
    CConfig plan = TwoMegahertzPlan();
    plan.useAdvancedSettings = 1;
    // Zero selects the load rule, so the pings come from the load and the load is then derived
    // back from them.
    plan.pingsFromAveragingInterval = 0;
    plan.measurementLoadPct = 50; // L = 1200, v = 12
    plan.Recompute();
    EXPECT_EQ(plan.pingsPerMeasurement, 12);
    // The load comes back unchanged, so 50 % survives the round trip through 12 pings.
    EXPECT_EQ(plan.measurementLoadPct, 50);
}

TEST(PlanResults, BatteryUtilizationTruncatesEnergyShareOfFiftyWattHours) {
    // 30 days at 0.1 W gives 30 * 24 * 0.1 = 72 Wh, which is 144 % of 50 Wh.
    const double energy = rd::DeploymentEnergyWh(30.0, 0.1);
    EXPECT_NEAR(energy, 72.0, 1e-12);
    EXPECT_EQ(rd::BatteryUtilizationPct(energy), 144.0);
    // 49.99 Wh is 99.98 %, truncated to 99 rather than rounded.
    EXPECT_EQ(rd::BatteryUtilizationPct(49.99), 99.0);
}

TEST(PlanResults, IdleTimeAddsItsPowerOnlyWhenIntervalExceedsAveraging) {
    // Without level and diagnostics, Pm * I = X * A + idle term with X fixed.
    auto scaledPowerMw = [](int interval, int averaging) {
        CConfig plan = TwoMegahertzPlan();
        plan.levelEnabled = 0;
        plan.measurementIntervalSeconds = static_cast<std::uint16_t>(interval);
        plan.averagingIntervalSeconds = static_cast<std::uint16_t>(averaging);
        plan.Recompute();
        return std::pair{plan.powerW * 1000.0 * interval, plan.continuousProfile};
    };
    const auto [equal, continuous] = scaledPowerMw(120, 120);
    // An interval equal to the averaging time is flagged as a continuous profile; one second
    // longer is not.
    EXPECT_EQ(continuous, 1);
    const auto [oneLonger, notContinuous] = scaledPowerMw(121, 120);
    EXPECT_EQ(notContinuous, 0);
    // Going from 120 s to 121 s adds 50 to Pm * I. At 131 s the step is 413, that is 10 idle
    // seconds at 1.3 on top of 400.
    EXPECT_NEAR(oneLonger - equal, 50.0, 1e-9);
    const auto [elevenLonger, unused] = scaledPowerMw(131, 120);
    EXPECT_NEAR(elevenLonger - equal, 10 * 1.3 + 400.0, 1e-9);
}

TEST(PlanResults, PowerFollowsTheFormulaForTheDefaultPlan) {
    CConfig plan = TwoMegahertzPlan();
    // The power formula worked by hand for 9 cells of 1.10 m after 0.22 m of
    // blanking at 2 MHz (Ur = 0.02390625 m).
    const double ur = 0.02390625;
    const double c = 1.10, b = 0.22;
    // h is the blanking plus one cell along the beam, and hc is the same distance in units of
    // 750/32768 m. The h term uses hc only up to 106 units and a fixed 105 above that.
    const double r = 9 * c, d8 = 8 * ur, h = b + c, hc = h * 32768 / 750;
    const double hTerm = hc <= 106 ? (hc + 122) / 32768 : 105.0 / 32768;
    const double e = (d8 + r) / 750 * 197 + (hTerm + r / 750) * 140 +
                     (d8 / 750 + (h + r) / 750 + 0.00372314453125) * 80 + c / 750 * 20000;
    double pm = (1 * 1.0 * 3 * e + 50 + 8596.48 / 512) * 120 / 300;
    pm += ((300 - 120 - 1) * 1.3 + 400) / 300;
    pm += (1000 * 0.11 / 750 * 40 + 350) * 60 / 300;
    // The hand sum gives 143.34 mW, and powerW must hold the same figure in watts.
    EXPECT_NEAR(pm, 143.3359254896, 1e-9);
    EXPECT_NEAR(plan.powerW, pm * 0.001, 1e-12);
    // 30 days: 103.20 Wh, 206 % of the 50 Wh battery, 3 Wh a day.
    EXPECT_NEAR(plan.energyWh, 30 * 24 * pm * 0.001, 1e-9);
    // 103.20 Wh is 206.4 % of 50 Wh, truncated to 206.
    EXPECT_EQ(plan.batteryUtilizationPct, 206.0);
    EXPECT_EQ(plan.PowerConsumptionWhPerDay(), 3);

    // Diagnostics count only together with the level measurement.
    CConfig withDiagnostics = plan;
    withDiagnostics.useAdvancedSettings = 1;
    withDiagnostics.diagnosticsEnabled = 1;
    withDiagnostics.Recompute();
    // min(12, floor(74000 / (4 * 1472.859375))) = 12 pings.
    EXPECT_EQ(withDiagnostics.diagnosticsPings, 12);
    const double diagnostics = (20000 * 0.2 / 750 * 4 * 12 + 350) * 10 / (1440 * 60.0);
    // Only diagnostics change between the two plans, so the power difference is the diagnostics
    // term alone.
    EXPECT_NEAR(withDiagnostics.powerW - plan.powerW, diagnostics * 0.001, 1e-12);
}

TEST(PlanResults, ExternalPowerKeepsPowerFiguresAndClearsBatteryUse) {
    CConfig plan = TwoMegahertzPlan();
    const double power = plan.powerW;
    // External power zeroes battery use. The test also pins that powerW after the recompute equals
    // the value from the 300 s plan.
    plan.externalPower = 1;
    plan.measurementIntervalSeconds = 600;
    plan.Recompute();
    EXPECT_EQ(plan.batteryUtilizationPct, 0.0);
    EXPECT_EQ(plan.powerW, power);
}

TEST(PlanResults, MemoryProfileEndAndStandardDeviation) {
    CConfig plan = TwoMegahertzPlan();
    // 8640 measurements of 84-byte velocity records plus 43-byte level records.
    EXPECT_DOUBLE_EQ(plan.memoryRequiredMb, 1.0);
    plan.durationDays = 300;
    plan.Recompute();
    EXPECT_NEAR(plan.memoryRequiredMb, 10.5, 1e-9); // 10 973 ... bytes / 2^20 = 10.46
    plan.levelEnabled = 0;
    plan.numberOfCells = 10; // 3*2*10 + 30 = 90 bytes
    plan.Recompute();
    EXPECT_NEAR(plan.memoryRequiredMb, 7.4, 1e-9); // 86400 * 90 = 7 776 000 bytes

    // 0.22 m blanking -> 0.1994 m; cells of 1.10 m along -> 1.00 m each.
    EXPECT_NEAR(plan.profileEndM, 0.1994 + 10 * 1.00, 1e-9);
    // 0.1 * round(1100 / 300).
    EXPECT_NEAR(plan.stdDevCmPerS, 0.4, 1e-12);
}

// One validation case: an edit to the default 2 MHz plan, the expected message id, and its text,
// which uses CR as the line break.
struct ValidationCase {
    const char* name;
    void (*edit)(CConfig&);
    CConfig::MessageId id;
    const char* message;
};

// The ranges depend on the frequency class: 0.10 to 8.0 m of blanking and 0.20 to 2.00 m cells at
// 2 MHz, 0.30 to 15.0 m of blanking at 1 MHz, and 2.00 to 10.00 m cells at 600 kHz. k*A levels
// half a millimetre apart count as not ascending, and rows past kaCount are not checked.
const ValidationCase kValidationCases[] = {
    {"valid 2 MHz plan with 0.2 m blanking and 1 m cells",
     [](CConfig& p) { SetHorizontal(p, 0.2, 1.0); }, CConfig::kMsgNone, ""},
    {"blanking below 0.1 m at 2 MHz", [](CConfig& p) { SetHorizontal(p, 0.09, 1.0); },
     CConfig::kMsgBlankingRange, "Invalid blanking distance.\r\rValid range is 0.10 - 8.0 m.\r"},
    {"blanking above 15 m at 1 MHz",
     [](CConfig& p) {
         // Set directly; the Recompute in the test body derives the frequency class from it.
         p.frequencyHz = 1000000;
         SetHorizontal(p, 15.1, 1.0);
     },
     CConfig::kMsgBlankingRange, "Invalid blanking distance.\r\rValid range is 0.30 - 15.0 m.\r"},
    {"blanking and cell both wrong report the blanking",
     [](CConfig& p) { SetHorizontal(p, 9.0, 3.0); }, CConfig::kMsgBlankingRange,
     "Invalid blanking distance.\r\rValid range is 0.10 - 8.0 m.\r"},
    {"cell above 2 m at 2 MHz", [](CConfig& p) { SetHorizontal(p, 0.2, 2.1); },
     CConfig::kMsgCellSizeRange, "Invalid cell size.\r\rValid range is 0.20 - 2.00 m.\r"},
    {"cell below 2 m at 600 kHz",
     [](CConfig& p) {
         p.frequencyHz = 600000;
         SetHorizontal(p, 1.0, 1.9);
     },
     CConfig::kMsgCellSizeRange, "Invalid cell size.\r\rValid range is 2.00 - 10.00 m.\r"},
    {"averaging, level and diagnostics fit in 197 s of 300 s",
     [](CConfig& p) {
         p.useAdvancedSettings = 1;
         p.diagnosticsEnabled = 1;
     },
     CConfig::kMsgNone, ""},
    {"averaging 240 s with level and diagnostics is too long",
     [](CConfig& p) {
         p.useAdvancedSettings = 1;
         p.diagnosticsEnabled = 1;
         p.averagingIntervalSeconds = 240;
     },
     CConfig::kMsgIntervalTooShort,
     "Invalid configuration!\r\rMeasurement interval too short or\raveraging time(s) too long."},
    {"discharge without level",
     [](CConfig& p) {
         p.dischargeEnabled = 1;
         p.levelEnabled = 0;
     },
     CConfig::kMsgDischargeNeedsLevel,
     "Invalid configuration!\r\rThe discharge measurement requires the level measurement"},
    {"k*A levels 1.000 and 1.0005 are not ascending",
     [](CConfig& p) {
         p.dischargeEnabled = 1;
         p.kaCount = 2;
         p.kaLevelsM[0] = 1.0f;
         p.kaLevelsM[1] = 1.0005f;
         p.kaValuesM2[0] = 1.0f;
         p.kaValuesM2[1] = 2.0f;
     },
     CConfig::kMsgKaNotAscending,
     "Invalid configuration!\r\rThe water levels in the k*A table\rare not sorted in ascending "
     "order"},
    {"k*A level above 65.535 m",
     [](CConfig& p) {
         p.dischargeEnabled = 1;
         p.kaCount = 1;
         p.kaLevelsM[0] = 65.6f;
     },
     CConfig::kMsgKaLevelRange,
     "Invalid configuration!\r\rOne or more water levels in the k*A table\rare not between 0 "
     "and 65.535 m"},
    {"negative k*A value",
     [](CConfig& p) {
         p.dischargeEnabled = 1;
         p.kaCount = 1;
         p.kaLevelsM[0] = 1.0f;
         p.kaValuesM2[0] = -0.5f;
     },
     CConfig::kMsgKaValueRange,
     "Invalid configuration!\r\rOne or more k*A values\rare not between 0 and 6553.5 m\xc2\xb2"},
    {"entries past the count are not checked",
     [](CConfig& p) {
         p.dischargeEnabled = 1;
         p.kaCount = 1;
         p.kaLevelsM[0] = 1.0f;
         p.kaValuesM2[0] = 3.0f;
         p.kaLevelsM[1] = -7.0f;
     },
     CConfig::kMsgNone, ""},
};

class PlanValidation : public testing::TestWithParam<ValidationCase> {};

TEST_P(PlanValidation, ReportsTheFirstFailureWithItsText) {
    CConfig plan = TwoMegahertzPlan();
    GetParam().edit(plan);
    // A copy taken before Recompute, to show that a failing plan keeps its entered lengths and
    // table.
    const CConfig edited = plan;
    const int result = plan.Recompute();
    // Recompute returns 0 for a valid plan and -1, with a message set, otherwise.
    EXPECT_EQ(result, GetParam().id == CConfig::kMsgNone ? 0 : -1);
    EXPECT_EQ(plan.validationMessageId, GetParam().id);
    EXPECT_EQ(plan.validationMessage, GetParam().message);
    // A failing plan keeps what was entered.
    EXPECT_EQ(plan.cellSizeAlongM, edited.cellSizeAlongM);
    EXPECT_EQ(plan.blankingAlongCm, edited.blankingAlongCm);
    EXPECT_EQ(plan.averagingIntervalSeconds, edited.averagingIntervalSeconds);
    EXPECT_EQ(plan.kaLevelsM, edited.kaLevelsM);
}

INSTANTIATE_TEST_SUITE_P(Messages, PlanValidation, testing::ValuesIn(kValidationCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PlanValidationClamps, LoadAveragingAndLevelTimeAreHeldSilently) {
    CConfig plan = TwoMegahertzPlan();
    plan.useAdvancedSettings = 1;
    plan.pingsFromAveragingInterval = 0;
    plan.measurementLoadPct = 150;
    plan.levelEnabled = 0;
    plan.levelAveragingSeconds = 200;
    plan.averagingIntervalSeconds = 400;
    // Derives the timing first; Validate is then called on its own so its clamps can be seen.
    plan.ComputeTimingFromLengths();
    // Set again after the timing step, so the clamp seen below comes from Validate.
    plan.measurementLoadPct = 150;
    EXPECT_EQ(plan.Validate(), 0);
    // The load is clamped to 100 %, the averaging time to the 300 s measurement interval and the
    // level averaging to 120 s, even with the level off, and Validate still returns 0.
    EXPECT_EQ(plan.measurementLoadPct, 100);
    EXPECT_EQ(plan.averagingIntervalSeconds, 300);
    EXPECT_EQ(plan.levelAveragingSeconds, 120);
}

TEST(PlanHardwareSettings, LengthsComeFromCountsAndRangesAreNotChecked) {
    CConfig plan = TwoMegahertzPlan();
    plan.useHardwareSettings = 1;
    plan.pulseCount = 100;   // 0.6 m
    plan.blankingCount = 30; // 0.6866 m - 0.6 m
    plan.receiveLengthCount = 200;
    plan.pingIntervalCount = 1000;
    plan.burstCount = 256;
    // In hardware mode, Recompute accepts the counts without range checks and derives the lengths
    // from them.
    EXPECT_EQ(plan.Recompute(), 0);
    EXPECT_DOUBLE_EQ(plan.pulseLengthCm, 60.0);
    // 30 clock units are 68.66 cm; less the 60 cm pulse that leaves 8.66, floored to 8 cm.
    EXPECT_DOUBLE_EQ(plan.blankingAlongCm, std::floor(rd::kClockUnitM * 3000 - 60.0));
    EXPECT_DOUBLE_EQ(plan.blankingAlongCm, 8.0);
    // Receive count 200 times Ur, in centimetres, is 478.125, floored to 478.
    EXPECT_DOUBLE_EQ(plan.cellLengthCm, std::floor(0.02390625 * 20000));
    // A ping count of 1000 gives floor(kClockUnitM * 100000) cm, which is 2288.
    EXPECT_DOUBLE_EQ(plan.pingIntervalLengthCm, std::floor(rd::kClockUnitM * 100000));
    EXPECT_DOUBLE_EQ(plan.burstLengthCm, 256.0);
    // 0.07 m horizontal blanking is refused once the ranges are checked.
    plan.useHardwareSettings = 0;
    EXPECT_EQ(plan.Validate(), -1);
    EXPECT_EQ(plan.validationMessageId, CConfig::kMsgBlankingRange);
}

TEST(PlanAdvancedSettings, ResetUnlessAdvancedSettingsAreUsed) {
    CConfig plan = TwoMegahertzPlan();
    plan.coordinateSystem = 0;
    plan.powerLevel = 2;
    plan.salinityPpt = 35;
    plan.Recompute();
    // Without advanced settings, Recompute puts back coordinate system 1, power level 0 and
    // salinity 0, whatever was entered.
    EXPECT_EQ(plan.coordinateSystem, 1);
    EXPECT_EQ(plan.powerLevel, 0);
    EXPECT_EQ(plan.salinityPpt, 0.0);

    plan.useAdvancedSettings = 1;
    plan.coordinateSystem = 0;
    plan.powerLevel = 2;
    plan.Recompute();
    EXPECT_EQ(plan.coordinateSystem, 0);
    EXPECT_EQ(plan.powerLevel, 2);
}

TEST(PlanRobustness, NonsenseSettingsNeitherWrapCountsNorDivideByZero) {
    CConfig plan = TwoMegahertzPlan();
    // Zero beams and zero intervals would otherwise be divisors in the ping and power rules.
    plan.headBeamCount = 0;
    plan.averagingIntervalSeconds = 0;
    plan.measurementIntervalSeconds = 0;
    // The cell is capped at 6.11 m; a thousand of them still overflow the count.
    plan.numberOfCells = 1000;
    plan.cellSizeAlongM = 500.0;
    plan.blankingAlongCm = -50.0;
    plan.Recompute();
    // The count saturates at 65535 instead of wrapping.
    EXPECT_EQ(plan.pingIntervalCount, 65535);
    EXPECT_GE(plan.pingsPerMeasurement, 1);
    EXPECT_TRUE(std::isfinite(plan.powerW));
    EXPECT_TRUE(std::isfinite(plan.memoryRequiredMb));
    // The saturated values still leave the plan invalid.
    EXPECT_FALSE(plan.IsValid());
}

} // namespace
