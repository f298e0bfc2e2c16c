#pragma once

// What the on-line views take from the document during a call on the
// command thread and hand to the window's thread: plain values, no Qt.

#include "app/OnlineDisplayCalc.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace rd::ui {

struct PanelItem {
    std::string group; // "System", "Status", "Sensors", "Discharge"
    std::string label;
    std::string value;
    bool operator==(const PanelItem&) const = default;
};

struct TableSnapshot {
    std::array<std::string, 2> velocityTitles;
    // Per cell: number, distance, velocity 1, velocity 2, amplitude 1, amplitude 2.
    std::vector<std::array<std::string, 6>> rows;
    std::vector<PanelItem> panel;
    std::optional<rd::online::ShipState> ship;
};

// Series titles and scale of the charts; changes with the plan.
struct ChartLayout {
    int coordinateSystem = 1;
    int beams = 2;              // series of the velocity, amplitude and correlation charts
    int cells = 1;              // upper limit of the bin number
    double secondsPerPoint = 1; // the measurement interval
    int minSpanSeconds = 1;     // 4 intervals while the instrument runs a deployment mode
    std::vector<std::string> profileTitles;
    bool operator==(const ChartLayout&) const = default;
};

// One new point of one time chart.
struct TimePoint {
    int chartType = 0;
    int count = 0;
    std::array<double, 4> values{};
};

// The latest profile of every cell.
struct ProfileSnapshot {
    std::vector<double> distanceM;
    std::vector<std::vector<double>> velocity;  // per component
    std::vector<std::vector<double>> amplitude; // per beam (two)
    std::vector<double> speed;
    std::vector<double> direction;
    bool speedValid = false; // ENU or XYZ
};

// What the probe view needs from the plan when it is prepared.
struct ProbeSetup {
    int kind = 0;
    double blankingM = 0.0;
    double cellSizeM = 0.0;
    int cells = 0;
    double profileEndM = 0.0;
};

} // namespace rd::ui
