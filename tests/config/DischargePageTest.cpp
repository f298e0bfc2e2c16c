/*
 * Tests the discharge page model, which copies a plan's discharge settings into page fields
 * (period and start-hour indices, zero-based cell indices and a k*A table of up to 20 rows), lets
 * them be edited and writes them back. LoadFromPlan takes only values that fit the plan, and
 * ApplyToPlan turns the indices back into hours and cell numbers. InsertRow and DeleteRow apply to
 * the plan at once, so the plan is validated again after each edit. Leaving the page and importing
 * a calibration file go through a scripted UI host that queues dialog answers and records the
 * messages shown.
 */
#include "config/CDischargeModel.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Builds a valid 2 MHz plan with discharge on and count ascending k*A rows. Row i gets level
// 0.5*(i+1) m and value 2*(i+1) m², so a count of 3 gives levels 0.5, 1.0, 1.5 and values 2, 4, 6.
CConfig DischargePlan(int count) {
    CConfig plan;
    plan.NewPlan(2000000.0, 2, -1);
    plan.dischargeEnabled = 1;
    plan.kaCount = count;
    for (int i = 0; i < count; ++i) {
        plan.kaLevelsM[i] = 0.5f * static_cast<float>(i + 1);
        plan.kaValuesM2[i] = 2.0f * static_cast<float>(i + 1);
    }
    plan.Recompute();
    return plan;
}

TEST(DischargePage, StartHourListFollowsThePeriod) {
    CConfig plan = DischargePlan(2);
    plan.dischargeAveragingHours = 3;
    plan.dischargeStartHour = 5;
    CDischargeModel page;
    page.LoadFromPlan(plan);
    // The period index is the hour count minus one, so 3 hours gives 2. The list then holds
    // Immediately plus one entry for each hour of the period.
    EXPECT_EQ(page.periodIndex, 2);
    EXPECT_EQ(page.StartHourChoices(),
              (std::vector<std::string>{"Immediately", " 0:00", " 1:00", " 2:00"}));
    EXPECT_EQ(page.startHourIndex, 1) << "a start hour past the period selects hour 0";

    // A start hour of -1 maps to Immediately at index 0, and an hour inside the period maps to
    // that hour plus one, so hour 2 gives index 3.
    plan.dischargeStartHour = -1;
    page.LoadFromPlan(plan);
    EXPECT_EQ(page.startHourIndex, 0);
    plan.dischargeStartHour = 2;
    page.LoadFromPlan(plan);
    EXPECT_EQ(page.startHourIndex, 3);
    // Shrinking the period to one hour leaves only two choices, so index 3 no longer fits and
    // falls back to index 1, hour 0.
    page.SetPeriodIndex(0);
    EXPECT_EQ(page.startHourIndex, 1);
}

TEST(DischargePage, LoadTakesOnlyCellsAndEntriesInRange) {
    CConfig plan = DischargePlan(3);
    plan.numberOfCells = 4;
    plan.dischargeFirstCell = 6; // above the plan's cells: not taken
    plan.dischargeLastCell = 3;
    plan.kaValuesM2[1] = 7000.0f; // out of range: not copied
    CDischargeModel page;
    // Preset so the test can see that an out-of-range first cell leaves the page's own index in
    // place.
    page.firstCellIndex = 1;
    page.LoadFromPlan(plan);
    EXPECT_TRUE(page.enabled);
    EXPECT_EQ(page.firstCellIndex, 1);
    // Cell numbers are one-based in the plan and zero-based on the page, so last cell 3 becomes
    // index 2.
    EXPECT_EQ(page.lastCellIndex, 2);
    EXPECT_EQ(page.table.count, 3);
    EXPECT_FLOAT_EQ(page.table.levelsM[0], 0.5f);
    // Only the out-of-range value is dropped. The other rows, including row 2 with 6 m², are still
    // copied, and the count stays 3.
    EXPECT_EQ(page.table.valuesM2[1], 0.0f);
    EXPECT_FLOAT_EQ(page.table.valuesM2[2], 6.0f);
}

TEST(DischargePage, ApplyWritesThePlanAndZeroesUnusedRows) {
    CConfig plan = DischargePlan(0);
    CDischargeModel page;
    page.LoadFromPlan(plan);
    // Indices convert back by adding one, except the start hour, where index 0 is Immediately, so
    // index 4 becomes hour 3.
    page.periodIndex = 5;
    page.startHourIndex = 4;
    page.firstCellIndex = 1;
    page.lastCellIndex = 6;
    // Three rows are filled but only two are counted, so ApplyToPlan must zero row 2 in the plan
    // rather than copy the stale 3.0 m.
    page.table.count = 2;
    page.table.levelsM = {1.0f, 2.0f, 3.0f};
    page.table.valuesM2 = {4.0f, 5.0f, 6.0f};
    page.ApplyToPlan(plan);
    EXPECT_EQ(plan.dischargeAveragingHours, 6);
    EXPECT_EQ(plan.dischargeStartHour, 3);
    EXPECT_EQ(plan.dischargeFirstCell, 2);
    EXPECT_EQ(plan.dischargeLastCell, 7);
    EXPECT_EQ(plan.kaCount, 2);
    EXPECT_EQ(plan.kaLevelsM[2], 0.0f);
    EXPECT_TRUE(plan.IsValid()) << plan.validationMessage;
}

TEST(DischargePage, InsertDuplicatesTheRowAndDeleteCloses) {
    CConfig plan = DischargePlan(3);
    CDischargeModel page;
    page.LoadFromPlan(plan);
    // A row index equal to the count is editable, which lets the next empty row be filled; any row
    // past it is not.
    EXPECT_TRUE(page.CanEditRow(3));
    EXPECT_FALSE(page.CanEditRow(4));

    // Inserting at 1 copies row 1 (1.0 m) into a new row, shifts the rest down and returns the
    // inserted row's index. The duplicate level makes the plan fail the ascending check.
    EXPECT_EQ(page.InsertRow(1, plan), 1);
    EXPECT_EQ(page.table.count, 4);
    EXPECT_FLOAT_EQ(page.table.levelsM[1], 1.0f);
    EXPECT_FLOAT_EQ(page.table.levelsM[2], 1.0f);
    EXPECT_FLOAT_EQ(page.table.levelsM[3], 1.5f);
    EXPECT_EQ(plan.kaCount, 4) << "applied to the plan at once";
    EXPECT_EQ(plan.validationMessageId, CConfig::kMsgKaNotAscending);

    // Deleting row 1 shifts the rows up and clears the freed last slot, so the plan's levels are
    // strictly ascending again.
    EXPECT_TRUE(page.DeleteRow(1, plan));
    EXPECT_EQ(page.table.count, 3);
    EXPECT_FLOAT_EQ(page.table.levelsM[1], 1.0f);
    EXPECT_FLOAT_EQ(page.table.levelsM[2], 1.5f);
    EXPECT_EQ(page.table.levelsM[19], 0.0f);
    EXPECT_TRUE(plan.IsValid());

    CConfig full = DischargePlan(20);
    page.LoadFromPlan(full);
    // Twenty rows fill the table, so insertion is refused and InsertRow returns -1 instead of a
    // row index.
    EXPECT_FALSE(page.CanInsert());
    EXPECT_EQ(page.InsertRow(0, full), -1);

    page.enabled = false;
    EXPECT_FALSE(page.CanEditRow(0)) << "table disabled while discharge is off";
}

TEST(DischargePage, LeavingNeedsAnEntryWhileEnabled) {
    const std::string text = "The k*A table is empty. Please add at least one entry.";
    rd::ScriptedUiHost host;
    CDischargeModel page;
    page.enabled = true;
    // With discharge on, an empty table blocks leaving, and each refusal posts the message checked
    // below.
    EXPECT_FALSE(page.CanLeave(host));
    page.table.count = 1; // one entry of 0 m and 0 m2 is still empty
    EXPECT_FALSE(page.CanLeave(host));
    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_EQ(host.Messages()[1].text, text);
    // A value of 0.1 m² is enough for the single row to count as an entry.
    page.table.valuesM2[0] = 0.1f;
    EXPECT_TRUE(page.CanLeave(host));
    page.table.count = 0;
    page.enabled = false;
    // With discharge off, the empty table no longer blocks leaving.
    EXPECT_TRUE(page.CanLeave(host));
}

TEST(DischargePage, ImportThroughTheFileDialog) {
    const auto path = std::filesystem::temp_directory_path() / "rd_discharge_import_test.xml";
    {
        std::ofstream out(path);
        // A one-entry file with zero point 10 and input 10.5, so the imported level is 10.5 - 10 =
        // 0.5 m and the three loaded rows are replaced by one.
        out << "<?xml version=\"1.0\"?>\n<table>\n<invalue>\n<zeropointlevel>10</zeropointlevel>\n"
               "</invalue>\n<values>\n<value>\n<in>10.5</in>\n<out>1.5</out>\n</value>\n"
               "</values>\n</table>\n";
    }
    CConfig plan = DischargePlan(3);
    CDischargeModel page;
    page.LoadFromPlan(plan);
    rd::ScriptedUiHost host;
    host.QueueOpenFileDialog(path.string());
    EXPECT_TRUE(page.Import(host));
    EXPECT_EQ(page.table.count, 1);
    EXPECT_FLOAT_EQ(page.table.levelsM[0], 0.5f);

    // A path that does not exist fails after the dialog is answered and shows the read error.
    host.QueueOpenFileDialog((path.string() + ".missing"));
    EXPECT_FALSE(page.Import(host));
    EXPECT_EQ(host.Messages().back().text, "Error reading Lumera 2 calibration file");
    EXPECT_FALSE(page.Import(host)) << "a cancelled file dialog changes nothing";
    std::filesystem::remove(path);
}

} // namespace
