/*
 * Exercises CPlanModel, a sheet over a copy of a CConfig plan. Tests edit the copy through Plan()
 * or the page helpers, and only Commit writes it back into the document. A scripted UI host stands
 * in for dialogs: it records each message text and hands out queued answers, so the tests can
 * check both the wording shown and what a Cancel or Ok does. The standard, advanced and hardware
 * pages are each checked for how entered values map to stored plan fields and which fields survive
 * a reset.
 */
#include "config/CPlanModel.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

namespace {

// Every sheet here starts from a 2 MHz plan. Later tests read the 3 and the 9 back as head beam
// count and configuration tag, and expect a 300 s measurement interval.
CConfig DocumentPlan() {
    CConfig plan;
    plan.NewPlan(2000000.0, 3, 9);
    return plan;
}

TEST(PlanSheet, CommitCopiesBackAndAppliesTheChartSpanRule) {
    struct {
        int interval;
        bool changed;
        int span;
    } cases[] = {{10, true, 60}, {15, true, 60}, {16, true, 64}, {20, true, 80}, {300, false, 0}};
    for (const auto& c : cases) {
        CConfig document = DocumentPlan();
        // The second argument decides whether the ship filter controls exist, as the ship filter
        // test shows.
        CPlanModel sheet(document, true);
        sheet.Plan().measurementIntervalSeconds = static_cast<std::uint16_t>(c.interval);
        sheet.Plan().averagingIntervalSeconds = 5;
        sheet.Plan().levelEnabled = 0;
        sheet.Edited();
        rd::ScriptedUiHost host;
        // The false says the instrument is not collecting online; with true the commit is refused,
        // as the next test shows.
        const auto result = sheet.Commit(document, false, host);
        EXPECT_TRUE(result.committed);
        EXPECT_EQ(document.measurementIntervalSeconds, c.interval);
        EXPECT_EQ(result.intervalChanged, c.changed) << c.interval;
        EXPECT_EQ(result.chartSpanSeconds, c.span) << c.interval;
    }
}

TEST(PlanSheet, CommitIsRefusedWhileCollectingOnline) {
    CConfig document = DocumentPlan();
    CPlanModel sheet(document, false);
    sheet.Plan().measurementIntervalSeconds = 600;
    rd::ScriptedUiHost host;
    // A refused commit leaves the document at its 300 s interval and shows exactly one message.
    const auto result = sheet.Commit(document, true, host);
    EXPECT_FALSE(result.committed);
    EXPECT_EQ(document.measurementIntervalSeconds, 300);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text,
              "The instrument is collecting data.\rUnable to change configuration.");
}

TEST(StandardPage, FrequencyListByClassAndResetOnAnotherClass) {
    // Frequencies map to list rows by class. Anything above 2 MHz, such as 2.01 MHz, already falls
    // on row 3, the 6 MHz entry.
    EXPECT_EQ(CPlanModel::FrequencyIndex(600000), 0);
    EXPECT_EQ(CPlanModel::FrequencyIndex(1000000), 1);
    EXPECT_EQ(CPlanModel::FrequencyIndex(2000000), 2);
    EXPECT_EQ(CPlanModel::FrequencyIndex(2010000), 3);

    CPlanModel sheet(DocumentPlan(), true);
    sheet.Plan().measurementIntervalSeconds = 900;
    rd::ScriptedUiHost host;
    // Moving from the 2 MHz class to row 0 asks first. On Cancel, SelectFrequency returns the
    // current row, so the list snaps back and the plan keeps its 900 s interval.
    host.QueueAnswer(rd::UiAnswer::Cancel);
    EXPECT_EQ(sheet.SelectFrequency(0, host), 2) << "Cancel restores the list";
    EXPECT_EQ(sheet.Plan().frequencyHz, 2000000.0);
    EXPECT_EQ(sheet.Plan().measurementIntervalSeconds, 900);
    EXPECT_EQ(host.Messages().at(0).text, "Please note that changing the frequency will\rreset "
                                          "the configuration to default settings.");

    host.QueueAnswer(rd::UiAnswer::Ok);
    // After Ok the plan is rebuilt from the new frequency's defaults, yet beam count and tag are
    // carried over from the old plan.
    EXPECT_EQ(sheet.SelectFrequency(0, host), 0);
    EXPECT_EQ(sheet.Plan().frequencyHz, 600000.0);
    EXPECT_EQ(sheet.Plan().measurementIntervalSeconds, 300) << "defaults of the new plan";
    EXPECT_DOUBLE_EQ(sheet.Plan().cellSizeAlongM, 2.21);
    EXPECT_EQ(sheet.Plan().headBeamCount, 3) << "beam count kept";
    EXPECT_EQ(sheet.Plan().configurationTag, 9) << "tag kept";

    // 2 MHz and 6 MHz share a class: no question, no reset.
    CPlanModel same(DocumentPlan(), true);
    same.Plan().measurementIntervalSeconds = 900;
    EXPECT_EQ(same.SelectFrequency(3, host), 3);
    EXPECT_EQ(same.Plan().frequencyHz, 6000000.0);
    EXPECT_EQ(same.Plan().measurementIntervalSeconds, 900);
    // Only the two warnings from the first sheet are recorded, so no question was asked here.
    EXPECT_EQ(host.Messages().size(), 2u);
}

TEST(StandardPage, HorizontalLengthsShownToTenthsAndEnteredBack) {
    // Shown horizontal lengths are cut to tenths from larger along-beam values, and entering one
    // stores the along-beam value. For example, 1.5 m shown becomes 1.66 m along, and 0.5 m of
    // blanking becomes 55 cm.
    CPlanModel sheet(DocumentPlan(), true);
    EXPECT_DOUBLE_EQ(sheet.ShownCellSizeM(), 1.0); // 1.10 along
    EXPECT_DOUBLE_EQ(sheet.ShownBlankingM(), 0.2); // 0.22 along
    sheet.EnterCellSizeM(1.5);
    EXPECT_DOUBLE_EQ(sheet.Plan().cellSizeAlongM, 1.66);
    EXPECT_DOUBLE_EQ(sheet.ShownCellSizeM(), 1.5);
    sheet.EnterBlankingM(0.5);
    EXPECT_DOUBLE_EQ(sheet.Plan().blankingAlongCm, 55.0);
    EXPECT_TRUE(sheet.Plan().IsValid());
}

TEST(StandardPage, ShipFilterControls) {
    // A sheet built with false hides the ship filter entirely.
    CPlanModel withoutDischargeBlock(DocumentPlan(), false);
    EXPECT_FALSE(withoutDischargeBlock.ShipFilterVisible());

    CPlanModel sheet(DocumentPlan(), true);
    EXPECT_TRUE(sheet.ShipFilterVisible());
    sheet.Plan().shipFilterEnabled = 1;
    EXPECT_FALSE(sheet.ShipFilterShownEnabled()) << "only with discharge measurement";
    sheet.Plan().dischargeEnabled = 1;
    EXPECT_TRUE(sheet.ShipFilterShownEnabled());

    EXPECT_EQ(sheet.ToleranceSliderValue(95), 95) << "50 is not a slider position";
    sheet.Plan().shipFilterThreshold = 92;
    EXPECT_EQ(sheet.ToleranceSliderValue(95), 92);

    rd::ScriptedUiHost host;
    // Cells 4 to 5 are only two cells, so the choice is refused with a message and the first cell
    // stays at 1; 4 to 6 is accepted.
    EXPECT_FALSE(sheet.ChooseShipFilterCells(4, 5, host));
    EXPECT_EQ(host.Messages().at(0).text,
              "The ship filter must span a range of three or more cells.");
    EXPECT_EQ(sheet.Plan().shipFilterFirstCell, 1);
    EXPECT_TRUE(sheet.ChooseShipFilterCells(4, 6, host));
    EXPECT_EQ(sheet.Plan().shipFilterLastCell, 6);

    // Each proposal below equals the last cell minus two, but not under 1. With last cell 6, both
    // an unset first cell and one too close to the last give 4; with last cell 2 the proposal is
    // 1.
    sheet.Plan().shipFilterFirstCell = 0;
    EXPECT_EQ(sheet.ProposedShipFilterFirstCell(), 4);
    sheet.Plan().shipFilterFirstCell = 5;
    EXPECT_EQ(sheet.ProposedShipFilterFirstCell(), 4);
    sheet.Plan().shipFilterLastCell = 2;
    EXPECT_EQ(sheet.ProposedShipFilterFirstCell(), 1);
}

TEST(StandardPage, BatteryOrPowerConsumptionDisplay) {
    CPlanModel sheet(DocumentPlan(), true);
    // The label switches between battery percentage and daily consumption. Only the consumption
    // value is derived: 3.432 Wh here, expected as 3.0.
    EXPECT_EQ(CPlanModel::BatteryLabel(true), "Battery utilization\r(% of 50 Wh):");
    EXPECT_EQ(CPlanModel::BatteryLabel(false), "Power consumption\r(Wh/day):");
    EXPECT_EQ(sheet.BatteryValue(true), sheet.Plan().batteryUtilizationPct);
    EXPECT_EQ(sheet.BatteryValue(false), 3.0); // 0.143 W * 24 h
    EXPECT_EQ(CPlanModel::PowerLevelName(1), "HIGH -");
    EXPECT_EQ(CPlanModel::PowerLevelName(2), "LOW +");
}

TEST(AdvancedPage, SlidersDiagnosticsAndUpdateFromStandard) {
    CPlanModel sheet(DocumentPlan(), true);
    sheet.Plan().useAdvancedSettings = 1;
    // With default power the flow slider reads 1, and position 3 stores power level 2, one below
    // the position.
    EXPECT_EQ(sheet.FlowPowerSliderPosition(), 1);
    sheet.SetFlowPowerSliderPosition(3);
    EXPECT_EQ(sheet.Plan().powerLevel, 2);
    EXPECT_EQ(sheet.LevelPowerSliderPosition(), 4);
    // Diagnostics fields stay read-only until diagnostics are enabled.
    EXPECT_TRUE(sheet.DiagnosticsFieldsReadOnly());
    sheet.Plan().diagnosticsEnabled = 1;
    EXPECT_FALSE(sheet.DiagnosticsFieldsReadOnly());

    // Copying the standard settings over resets the advanced power and diagnostics values but
    // leaves the advanced flag set.
    sheet.UpdateFromStandard();
    EXPECT_EQ(sheet.Plan().powerLevel, 0);
    EXPECT_EQ(sheet.Plan().diagnosticsEnabled, 0);
    EXPECT_EQ(sheet.Plan().useAdvancedSettings, 1) << "the flag itself is kept";
}

TEST(HardwarePages, CountsAppliedWithHardwareSettingsAndUpdateFromAdvanced) {
    CPlanModel sheet(DocumentPlan(), true);
    sheet.Plan().useHardwareSettings = 1;
    // Hardware values come as count arrays; index 4 defaults to 512 and index 2 is the receive
    // length count.
    CPlanModel::HardwareValues values = sheet.ReadHardware();
    EXPECT_EQ(values.counts[4], 512);
    values.counts[2] = 84; // receive length: floor(Ur * 8400) = 200 cm
    values.pings = 7;
    values.cells = 20;
    rd::ScriptedUiHost host;
    ASSERT_TRUE(sheet.ApplyHardware(values, host));
    EXPECT_EQ(sheet.Plan().receiveLengthCount, 84);
    EXPECT_DOUBLE_EQ(sheet.Plan().cellLengthCm, 200.0);
    EXPECT_DOUBLE_EQ(sheet.Plan().cellSizeAlongM, 2.0);
    EXPECT_EQ(sheet.Plan().pingsPerMeasurement, 7);
    EXPECT_EQ(sheet.Plan().numberOfCells, 20);

    // More than 128 cells is refused with a range message.
    values.cells = 129;
    EXPECT_FALSE(sheet.ApplyHardware(values, host));
    EXPECT_EQ(host.Messages().back().text, "Please enter an integer between 1 and 128.");

    sheet.UpdateFromAdvanced();
    EXPECT_EQ(sheet.Plan().useHardwareSettings, 1);
    // The round trip loses a count. floor(84 Ur) being 200 cm puts Ur at no less than 2.00/84 and
    // under 2.01/84, so 2.00 m / Ur lies above 83.5 and at most 84; the test expects 83.
    EXPECT_EQ(sheet.Plan().receiveLengthCount, 83) << "floor(2.00 m / Ur) again from the length";

    CPlanModel::LevelHardwareValues level = sheet.ReadLevelHardware();
    EXPECT_EQ(level.counts[2], 416);
    level.counts[1] = 9;
    level.counts[0] = 99; // not editable
    // The edit at index 0 is ignored: blanking takes the edited 9 and the pulse count stays 12.
    ASSERT_TRUE(sheet.ApplyLevelHardware(level, host));
    EXPECT_EQ(sheet.Plan().levelBlankingCount, 9);
    EXPECT_EQ(sheet.Plan().levelPulseCount, 12);
}

} // namespace
