#pragma once

// What the on-line views take from the document, computed on the thread
// that calls them (the document's command thread): texts of the table and
// panel, the charts' layout and new points, the profile, the probe set-up.

#include "app/ui/OnlineSnapshot.h"

#include <map>

class CDeployDoc;

namespace rd::ui {

struct PanelOptions {
    bool serviceMode = false;
};

TableSnapshot BuildTableSnapshot(CDeployDoc& doc, const PanelOptions& options);
ChartLayout BuildChartLayout(CDeployDoc& doc);
// The time chart points of a velocity record; `bins` holds the cell (from 1)
// of the velocity, amplitude and correlation charts.
std::vector<TimePoint> ProfilePoints(CDeployDoc& doc, const ChartLayout& layout,
                                     const std::map<int, int>& bins);
std::vector<TimePoint> SensorPoints(CDeployDoc& doc);
ProfileSnapshot BuildProfile(CDeployDoc& doc, const ChartLayout& layout);
ProbeSetup BuildProbeSetup(CDeployDoc& doc, int kind);

} // namespace rd::ui
