#pragma once

// The values an export writes per measurement, with their units and CF
// names, shared by the CSV and the NetCDF writer so both say the same.

#include "data/Measurement.h"

#include <optional>
#include <span>
#include <string>

struct ExportScalar {
    const char* name;         // column and variable name
    const char* unit;         // as printed in the CSV header
    const char* cfUnit;       // UDUNITS text for NetCDF
    const char* standardName; // "" where CF has none
    const char* longName;
    int decimals;
    std::optional<double> (*value)(const Measurement& measurement);
};

// The scalar values in column order.
std::span<const ExportScalar> ExportScalars();

// Name and CF standard name of velocity component `index` (0-based) in the
// file's coordinate system (0 ENU, 1 XYZ, 2 BEAM).
struct VelocityComponent {
    std::string name;         // e.g. "velocity_east"
    std::string standardName; // "" where CF has none
    std::string longName;
};
VelocityComponent VelocityComponentOf(int coordinateSystem, int index);

// Horizontal distance from the instrument to the centre of cell `cell`
// (0-based).
double CellCentreDistanceM(double blankingM, double cellSizeM, int cell);
