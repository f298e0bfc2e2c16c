#pragma once

// What the document tells the windows during on-line collection: the table
// in the upper pane, the charts or the probe view in the lower pane, and the
// "Disk Files" dialog. The desktop program implements it with its views; the
// command line with its one-line status; tests with a recording double.
//
// Every call comes on the thread that runs the user's commands. The views
// read only the document's copies of the latest data, never the link.

#include <string>

namespace rd {

// The lower pane's two faces (their window ids).
inline constexpr int kLowerPaneProbeView = 111;
inline constexpr int kLowerPaneCharts = 112;

// Probe view kinds.
inline constexpr int kProbeRangeCheck = 1;
inline constexpr int kProbeLevelCheck = 2;
inline constexpr int kProbeTest = 3;

// "Disk Files": where and how the on-line stream is recorded.
struct DiskFilesValues {
    std::string baseName; // folder and base name, without ".qrv"
    bool binaryFormat = true;
    bool asciiFormat = true;
    bool automaticName = false;
    int maxLengthMinutes = 60; // "Max size (minutes)", 1..100000
};

inline constexpr int kMinMaxLengthMinutes = 1;
inline constexpr int kMaxMaxLengthMinutes = 100000;

} // namespace rd

class IOnlineViews {
public:
    virtual ~IOnlineViews() = default;

    // Table view: status panel and cell table.
    virtual void RefreshTable() = 0;
    // Every view redraws from the document (layout changes included).
    virtual void RefreshAllViews() = 0;

    // Lower pane: rd::kLowerPaneCharts or rd::kLowerPaneProbeView.
    virtual void ShowLowerPane(int pane) = 0;

    // Charts.
    virtual void SetChartTimeSpan(int seconds) = 0;
    virtual void ResetCharts() = 0;
    virtual void AppendProfilePoint() = 0;
    virtual void AppendSensorPoint() = 0;

    // Probe view: Prepare with the kind (rd::kProbe*), Update with the id of
    // the record the document has just copied (3, 0x41 or 0x42).
    virtual void PrepareProbeView(int kind) = 0;
    virtual void UpdateProbeView(int recordId) = 0;

    // "Disk Files" with the values pre-filled; true on OK with the values
    // taken, false on Cancel.
    virtual bool DiskFilesDialog(rd::DiskFilesValues& values) = 0;
};
