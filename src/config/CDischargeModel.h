#pragma once

// CDischargeModel: the state and logic of the discharge page
// (CTarnDischargePpg) without its controls. The page binds its check box,
// lists and the 20-row k*A table to these members and calls the actions;
// every action that changes the table applies the page to the plan at once.

#include "config/CConfig.h"
#include "config/LumeraImport.h"

#include <string>
#include <vector>

class CUiHost;

class CDischargeModel {
public:
    static constexpr int kRows = rd::kKaTableSize;
    static constexpr int kMaxAveragingHours = 24;

    // ---- Page state --------------------------------------------------------
    bool enabled = false;
    int periodIndex = 0;    // 0..23 for 1..24 h
    int startHourIndex = 1; // 0 "Immediately", then hour (index - 1)
    int firstCellIndex = 0; // 0..8 for cells 1..9
    int lastCellIndex = 8;
    rd::KaEntries table;

    // ---- Plan exchange -----------------------------------------------------
    void LoadFromPlan(const CConfig& plan);
    // Writes the page into the plan, recomputes it and reloads the page.
    void ApplyToPlan(CConfig& plan);

    // "Immediately", then "%2d:00" for the hours 0 .. period - 1.
    std::vector<std::string> StartHourChoices() const;
    // A new period rebuilds the start-hour list; a start hour past the new
    // period falls back to hour 0.
    void SetPeriodIndex(int index);

    // ---- Table editing -------------------------------------------------------
    bool TableEnabled() const { return enabled; }
    bool CanEditRow(int row) const {
        return enabled && row >= 0 && row <= table.count && row < kRows;
    }
    bool CanInsert() const { return enabled && table.count < kRows; }
    // Rows row..18 move down one (row 19 is dropped), so rows row and row+1
    // hold the same pair; returns the row to focus, or -1 when refused.
    int InsertRow(int row, CConfig& plan);
    // Rows row+1..19 move up one and row 19 is cleared.
    bool DeleteRow(int row, CConfig& plan);

    // Leaving the page (page change or OK): an enabled discharge needs a
    // table entry. Shows the message and returns false to stay.
    bool CanLeave(CUiHost& host) const;

    // The Import button: file dialog, then the Lumera 2 import into the
    // table; failures are shown. True when the table changed.
    bool Import(CUiHost& host);
};
