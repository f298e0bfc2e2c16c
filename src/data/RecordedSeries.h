#pragma once

// A recorded data file held whole for viewing: every measurement's time, its
// scalar values (the export's columns, in the same units) and its velocity
// and amplitude of every cell, as columns one can hand to a chart. A year at
// one measurement a minute with nine cells of two beams takes about 70 MB.
//
// Reading is one streaming walk of the file reader; it reports progress and
// can be cancelled, so a viewer runs it off the window's thread.

#include "data/CPdFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct RecordedSeries {
    std::string path;
    std::string serialNumber;
    int coordinateSystem = 1; // 0 ENU, 1 XYZ, 2 BEAM
    int beams = 0;            // velocity components and amplitude beams held
    int cells = 0;
    double blankingM = 0.0; // horizontal, as the cell distances
    double cellSizeM = 0.0;

    // Seconds since 1970-01-01 of the instrument's clock (no time zone), one
    // per measurement with a valid time, in file order.
    std::vector<double> timeSeconds;
    // False when the clock stepped back somewhere in the file.
    bool timesAscending = true;
    // Per entry of ExportScalars(): one value per measurement, NaN where the
    // measurement has none.
    std::vector<std::vector<float>> scalars;
    // Per column (component or beam) * cells + cell: one value per measurement.
    std::vector<std::vector<float>> velocityMps;
    std::vector<std::vector<std::uint16_t>> amplitudeCounts;

    std::size_t Count() const { return timeSeconds.size(); }
    std::size_t Column(int beam, int cell) const {
        return static_cast<std::size_t>(beam * cells + cell);
    }
    // Index of the scalar named `name` in ExportScalars(), -1 if none.
    static int ScalarIndex(const char* name);
    // The measurement nearest to `seconds` (the first of equals); needs Count() > 0.
    std::size_t IndexNear(double seconds) const;
};

// The profile of one measurement, against the distance of each cell's centre.
struct RecordedProfile {
    double timeSeconds = 0.0;
    std::vector<double> distanceM;
    std::vector<std::vector<double>> velocityMps; // per component
    std::vector<std::vector<double>> amplitude;   // per beam
};
RecordedProfile ProfileAt(const RecordedSeries& series, std::size_t index);

struct RecordedLoad {
    bool ok = false;
    bool cancelled = false;
    std::string error; // the system's text, lines separated by "\r"
    int checksumErrors = 0;
    PdSalvage salvage;
    long long withoutTime = 0; // measurements skipped for an invalid clock
    std::shared_ptr<const RecordedSeries> series;
};

struct RecordedLoadHooks {
    CPdFile::ProgressSink progress;
    CPdFile::CancelCheck cancel;
};

RecordedLoad LoadRecordedFile(const std::string& path, const RecordedLoadHooks& hooks = {});

// "2026-03-01 12:00:00" of seconds since 1970 (the instrument's clock).
std::string RecordedTimeText(double seconds);
