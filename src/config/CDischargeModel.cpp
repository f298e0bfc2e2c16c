/*
 * Moves the discharge page's state to and from a CConfig plan and carries out the page's table
 * edits and checks. LoadFromPlan takes only in-range plan values and keeps the page's own values
 * for the rest. ApplyToPlan writes the page back, recomputes the plan and reloads the page, so the
 * page ends up showing what the plan holds after the recompute. InsertRow and DeleteRow edit the
 * k*A table in place and then go through ApplyToPlan. CanLeave and Import talk to the user through
 * CUiHost.
 */
#include "config/CDischargeModel.h"

#include "platform/CUiHost.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kEmptyTableText = "The k*A table is empty. Please add at least one entry.";

// The bounds are the most the discharge block can hold in a 16-bit word: 65.535 m is 65535 mm, and
// 6553.5 m2 is 65535 tenths of a square metre.
bool EntryInRange(float levelM, float kaM2) {
    return levelM >= 0.0f && levelM <= 65.535f && kaM2 >= 0.0f && kaM2 <= 6553.5f;
}

} // namespace

void CDischargeModel::LoadFromPlan(const CConfig& plan) {
    enabled = plan.dischargeEnabled == 1;
    // A period outside 1..24 hours leaves periodIndex as it was.
    if (plan.dischargeAveragingHours >= 1 && plan.dischargeAveragingHours <= kMaxAveragingHours)
        periodIndex = plan.dischargeAveragingHours - 1;
    // The start hour is checked against the period just settled. With a 6 h period, a stored start
    // hour of 4 gives index 5 and a stored 7 falls back to index 1 (hour 0). Any negative value
    // gives index 0, Immediately.
    const int period = periodIndex + 1;
    if (plan.dischargeStartHour < 0)
        startHourIndex = 0;
    else if (plan.dischargeStartHour < period)
        startHourIndex = plan.dischargeStartHour + 1;
    else
        startHourIndex = 1;

    // The first cell must also lie within the plan's cell count; otherwise the previous index
    // stays.
    if (plan.dischargeFirstCell >= 1 && plan.dischargeFirstCell <= 9 &&
        plan.dischargeFirstCell <= plan.numberOfCells)
        firstCellIndex = plan.dischargeFirstCell - 1;
    // The last cell is never placed before the first: a stored last cell of 2 with a first index
    // of 4 gives a last index of 4.
    if (plan.dischargeLastCell >= 1 && plan.dischargeLastCell <= 9)
        lastCellIndex = std::max(plan.dischargeLastCell - 1, firstCellIndex);

    // A count outside 1..20 leaves the whole table untouched. Inside that range the count is taken
    // as it is, and a pair with either value out of range keeps whatever that row held before.
    if (plan.kaCount >= 1 && plan.kaCount <= kRows) {
        table.count = plan.kaCount;
        for (int i = 0; i < plan.kaCount; ++i)
            if (EntryInRange(plan.kaLevelsM[i], plan.kaValuesM2[i])) {
                table.levelsM[i] = plan.kaLevelsM[i];
                table.valuesM2[i] = plan.kaValuesM2[i];
            }
    }
}

void CDischargeModel::ApplyToPlan(CConfig& plan) {
    plan.dischargeEnabled = enabled ? 1 : 0;
    // Indices map back one for one: periodIndex 5 is 6 hours, startHourIndex 0 becomes -1
    // (immediately), and startHourIndex 3 becomes hour 2.
    plan.dischargeAveragingHours = periodIndex + 1;
    plan.dischargeStartHour = startHourIndex - 1;
    plan.dischargeFirstCell = firstCellIndex + 1;
    plan.dischargeLastCell = lastCellIndex + 1;
    // Rows past the count are written as zeros, so the plan holds no pairs beyond kaCount.
    const int count = std::clamp(table.count, 0, kRows);
    plan.kaCount = count;
    for (int i = 0; i < kRows; ++i) {
        plan.kaLevelsM[i] = i < count ? table.levelsM[i] : 0.0f;
        plan.kaValuesM2[i] = i < count ? table.valuesM2[i] : 0.0f;
    }
    plan.Recompute();
    // Reloading makes the page show the plan's values after the recompute, passed again through
    // LoadFromPlan's range checks.
    LoadFromPlan(plan);
}

std::vector<std::string> CDischargeModel::StartHourChoices() const {
    std::vector<std::string> choices{"Immediately"};
    // There is one entry per hour of the period, after Immediately, so a list index equals
    // startHourIndex. A 3 h period gives Immediately, " 0:00", " 1:00", " 2:00".
    for (int hour = 0; hour <= periodIndex; ++hour) {
        char text[16];
        std::snprintf(text, sizeof text, "%2d:00", hour);
        choices.emplace_back(text);
    }
    return choices;
}

void CDischargeModel::SetPeriodIndex(int index) {
    // The index is clamped to 0..23. A start index that points past the shorter list resets to 1,
    // which is hour 0.
    periodIndex = std::clamp(index, 0, kMaxAveragingHours - 1);
    if (startHourIndex > periodIndex + 1)
        startHourIndex = 1;
}

int CDischargeModel::InsertRow(int row, CConfig& plan) {
    // CanEditRow accepts a row equal to the count, so an insert may also append at the end.
    if (!CanInsert() || !CanEditRow(row))
        return -1;
    // Copying from the bottom up moves each pair down one slot before that slot is overwritten.
    for (int i = kRows - 1; i > row; --i) {
        table.levelsM[i] = table.levelsM[i - 1];
        table.valuesM2[i] = table.valuesM2[i - 1];
    }
    // The min keeps the count at 20 at most.
    table.count = std::min(table.count + 1, kRows);
    ApplyToPlan(plan);
    return row;
}

bool CDischargeModel::DeleteRow(int row, CConfig& plan) {
    // Only the row's index range and a non-empty table are checked here, not whether the row lies
    // below the count.
    if (!enabled || row < 0 || row >= kRows || table.count == 0)
        return false;
    for (int i = row; i < kRows - 1; ++i) {
        table.levelsM[i] = table.levelsM[i + 1];
        table.valuesM2[i] = table.valuesM2[i + 1];
    }
    // The freed last slot is zeroed, so no pair is left behind after the shift.
    table.levelsM[kRows - 1] = 0.0f;
    table.valuesM2[kRows - 1] = 0.0f;
    table.count = std::max(table.count - 1, 0);
    ApplyToPlan(plan);
    return true;
}

bool CDischargeModel::CanLeave(CUiHost& host) const {
    // A single all-zero pair also counts as empty.
    const bool empty = table.count == 0 ||
                       (table.count == 1 && table.levelsM[0] == 0.0f && table.valuesM2[0] == 0.0f);
    if (enabled && empty) {
        host.ShowMessage(kEmptyTableText, rd::UiButtons::Ok, rd::UiIcon::Warning);
        return false;
    }
    return true;
}

bool CDischargeModel::Import(CUiHost& host) {
    rd::FileDialog dialog;
    dialog.filter = rd::kLumeraFileFilter;
    dialog.defaultExtension = "xml";
    std::string path;
    if (!host.OpenFileDialog(dialog, path))
        return false;
    // The return value comes from comparing the table with this copy, not from the import status.
    // It is true whenever the table differs afterwards, whatever the status.
    const rd::KaEntries before = table;
    const rd::LumeraImportResult result = rd::ImportLumeraCalibrationFile(path, host, table);
    if (result.status == rd::LumeraImportStatus::Failed)
        host.ShowMessage(result.message, rd::UiButtons::Ok, rd::UiIcon::Warning);
    return table.count != before.count || table.levelsM != before.levelsM ||
           table.valuesM2 != before.valuesM2;
}
