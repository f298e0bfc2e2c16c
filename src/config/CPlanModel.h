#pragma once

// CPlanModel: the planning sheet ("Deployment Planning") and its Standard,
// Advanced, Hardware and Hardware - Level pages without their controls. The
// sheet edits its own copy of the document's plan; the pages bind their
// controls to the plan's fields through the conversions and ranges here and
// call Edited() after every change, which recomputes the plan. The discharge
// page is CDischargeModel.

#include "config/CConfig.h"

#include <array>
#include <string>

class CUiHost;

namespace rd {

// An entry field's range; a value outside it is refused with the platform's
// range message and the field keeps the focus.
struct FieldRange {
    long min;
    long max;
};

inline constexpr FieldRange kIntervalRange{1, 65535};            // intervals, averaging times (s)
inline constexpr FieldRange kHoldTimeRange{0, 32767};            // "Hold old value for [s]:"
inline constexpr FieldRange kDurationRange{0, 32768};            // "Assumed duration (days):"
inline constexpr FieldRange kDiagnosticsIntervalRange{1, 65535}; // "Interval (min):"
inline constexpr FieldRange kDiagnosticsAveragingRange{1, 3600}; // "Average interval (s):"
inline constexpr FieldRange kCellCountRange{1, 128};             // "Number of cells:"
inline constexpr FieldRange kToleranceSliderRange{90, 100};      // "Tolerance:" slider

// "Please enter an integer between %d and %d."
std::string RangeMessage(const FieldRange& range);

} // namespace rd

class CPlanModel {
public:
    // The frequency list: "600 kHz", "1 MHz", "2 MHz", "6 MHz".
    static constexpr std::array<double, 4> kFrequencyChoicesHz = {600000.0, 1000000.0, 2000000.0,
                                                                  6000000.0};
    static constexpr const char* kFrequencyResetText =
        "Please note that changing the frequency will\rreset the configuration to default "
        "settings.";
    static constexpr const char* kCollectingText =
        "The instrument is collecting data.\rUnable to change configuration.";
    static constexpr const char* kShipFilterSpanText =
        "The ship filter must span a range of three or more cells.";

    // Copies the document's plan; notes whether the instrument's
    // configuration holds a discharge block and the measurement interval.
    CPlanModel(const CConfig& documentPlan, bool instrumentHasDischargeBlock);

    CConfig& Plan() { return m_plan; }
    const CConfig& Plan() const { return m_plan; }

    // ---- Sheet -----------------------------------------------------------------
    // Every page edit: recompute, then the pages refresh from the plan.
    int Edited() { return m_plan.Recompute(); }

    struct CommitResult {
        bool committed = false;       // the document now holds the sheet's plan
        bool intervalChanged = false; // the chart span must follow
        int chartSpanSeconds = 0;     // valid when intervalChanged
    };
    // OK, "Start" or "Update": refused with its message while on-line
    // collection runs; otherwise the plan is copied back (mark the document
    // modified) and the chart span rule applied.
    CommitResult Commit(CConfig& documentPlan, bool collectingOnline, CUiHost& host) const;
    // 4 x the interval when it exceeds 15 s, else 60 s.
    static int ChartSpanSeconds(int measurementIntervalSeconds);

    // ---- Standard page ---------------------------------------------------------
    // List position of a frequency by class (below 610 000, 1 010 000,
    // 2 010 000 Hz, else the last).
    static int FrequencyIndex(double frequencyHz);
    int FrequencyIndex() const { return FrequencyIndex(m_plan.frequencyHz); }
    // Choosing another class asks first (OK builds a new plan for the new
    // frequency keeping beam count and tag; Cancel keeps the plan). Returns
    // the list position to show.
    int SelectFrequency(int index, CUiHost& host);

    // Horizontal lengths shown to 0.1 m; entries converted back to along-beam.
    double ShownCellSizeM() const;
    double ShownBlankingM() const;
    void EnterCellSizeM(double horizontalM);
    void EnterBlankingM(double horizontalM);

    bool ShipFilterVisible() const { return m_instrumentHasDischarge; }
    bool ShipFilterShownEnabled() const;
    // The slider takes the plan's threshold only when it is 90..100.
    int ToleranceSliderValue(int sliderNow) const;
    // The cell lists: the proposed first cell, and the check on a choice
    // (a span below 2 is refused with its message).
    int ProposedShipFilterFirstCell() const;
    bool ChooseShipFilterCells(int firstCell, int lastCell, CUiHost& host);

    // "Battery utilization\r(% of 50 Wh):", or with the battery display
    // off "Power consumption\r(Wh/day):" with power * 24 rounded.
    static std::string BatteryLabel(bool showBattery);
    double BatteryValue(bool showBattery) const;
    // Page names of the power levels: "HIGH", "HIGH -", "LOW +", "LOW".
    static std::string PowerLevelName(int level);

    // ---- Advanced page ---------------------------------------------------------
    int FlowPowerSliderPosition() const { return m_plan.powerLevel + 1; }
    void SetFlowPowerSliderPosition(int position);
    int LevelPowerSliderPosition() const { return m_plan.levelPowerLevel + 1; }
    void SetLevelPowerSliderPosition(int position);
    bool DiagnosticsFieldsReadOnly() const { return m_plan.diagnosticsEnabled == 0; }
    // "Update from Standard": the advanced settings back to their new-plan
    // values and the timing recomputed from the standard settings.
    void UpdateFromStandard();

    // ---- Hardware pages --------------------------------------------------------
    struct HardwareValues {
        std::array<std::uint16_t, 5> counts{}; // T1..T5
        std::array<double, 5> lengthsCm{};     // shown beside them (T2: blanking)
        bool continuousProfile = false;
        int beams = 0;
        int pings = 0;
        int cells = 0;
        int diagnosticsBeams = 0;
        int diagnosticsPings = 0;
        double durationDays = 0.0;
    };
    HardwareValues ReadHardware() const;
    // Writes counts and numbers into the plan (the cell size follows the
    // receive length) and recomputes it: with use hardware settings set the
    // lengths follow the counts, otherwise the counts follow the lengths.
    bool ApplyHardware(const HardwareValues& values, CUiHost& host);

    struct LevelHardwareValues {
        std::array<std::uint16_t, 4> counts{}; // pulse, blanking, receive length, burst
        std::array<double, 4> lengthsCm{};
        int pings = 0;
        int cells = 0;
        double durationDays = 0.0;
    };
    LevelHardwareValues ReadLevelHardware() const;
    // Only the blanking and receive length counts are editable.
    bool ApplyLevelHardware(const LevelHardwareValues& values, CUiHost& host);

    // "Update from Advanced": one recompute with the counts derived again
    // from the lengths; the hardware flag is restored afterwards.
    void UpdateFromAdvanced();

private:
    CConfig m_plan;
    bool m_instrumentHasDischarge;
    std::uint16_t m_intervalAtStart;
};
