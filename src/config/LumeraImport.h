#pragma once

// Import of a Lumera 2 calibration file into the k*A table. The file is XML
// written one element per line; it is read line by line here (no general XML
// parser): the declaration, the table element, an "invalue" section with the
// zero point level, and a "values" list whose entries are four lines each
// (value, in, out, /value). Levels are stored as in - zero point, rounded to
// the millimetre; at most 20 entries are taken.

#include "config/CConfig.h"

#include <array>
#include <istream>
#include <string>

class CUiHost;

namespace rd {

// The k*A table as the discharge page holds it.
struct KaEntries {
    int count = 0; // 0..20
    std::array<float, kKaTableSize> levelsM{};
    std::array<float, kKaTableSize> valuesM2{};
};

inline constexpr const char* kLumeraReadErrorText = "Error reading Lumera 2 calibration file";
inline constexpr const char* kLumeraFileFilter =
    "Lumera 2 Calibration Files (*.xml) | *.xml; | All Files (*.*) | *.*; ||";

enum class LumeraImportStatus {
    Imported,  // the table holds the file's entries
    Cancelled, // the zero point question was cancelled; the table is unchanged
    Failed,    // message says why; entries read before the failure are kept
};

struct LumeraImportResult {
    LumeraImportStatus status = LumeraImportStatus::Failed;
    std::string message; // the system's text, "" unless Failed
};

// One line as the reader sees it: trimmed of blanks and tabs, split at every
// "<" and ">" into non-empty tokens; the tag is the first token (its first
// word, lower case), the text the second token.
struct LumeraLine {
    std::string tag;
    std::string text;
};
LumeraLine SplitLumeraLine(const std::string& line);

// Reads the calibration from in. When the file gives no zero point level the
// host is asked for it ("Zero point water level"). table is changed only as
// described by the status.
LumeraImportResult ImportLumeraCalibration(std::istream& in, CUiHost& host, KaEntries& table);

// Opens path as text and imports it; an open or read error fails with
// "Error reading Lumera 2 calibration file".
LumeraImportResult ImportLumeraCalibrationFile(const std::string& path, CUiHost& host,
                                               KaEntries& table);

} // namespace rd
