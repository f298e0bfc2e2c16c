#pragma once

// The first turn of the three-dimensional magnetometer calibration as one line
// of text, so that the second turn can be taken in a later run of the program
// (the settings store keeps the line). Exact: every number round-trips.

#include "calibration/CCompassCalib.h"

#include <optional>
#include <string>
#include <string_view>

namespace rd::calib {

// "v1;centre;minimum;maximum;X averages;Y averages;Z averages", each field a
// comma list of numbers.
std::string FirstTurnToText(const CCompassCalib::StepData& turn);
// Nothing when the text is not such a line (hand-edited, another version,
// averages of different lengths or fewer than five blocks).
std::optional<CCompassCalib::StepData> FirstTurnFromText(std::string_view text);

} // namespace rd::calib
