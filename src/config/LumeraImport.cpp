/*
 * Reads a Lumera 2 calibration file line by line and fills the k*A table with water levels and k*A
 * values. LineReader supplies numbered lines, and SplitLumeraLine reduces each line to a
 * lower-case tag and its text. ImportLumeraCalibration walks the expected elements in order: the
 * XML declaration, the table element, the invalue section with the zero point, then the values
 * list. When the file gives no usable zero point, the host is asked for one through a number
 * dialog. Stored levels are taken relative to that zero point, and Finish zeroes the unused tail
 * of the table.
 */
#include "config/LumeraImport.h"

#include "platform/CUiHost.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace rd {
namespace {

// A calibration file has short lines; anything longer is not one.
constexpr std::size_t kLongestLine = 1 << 20;

// Start value of the zero point. Any value under kZeroPointUnsetBelow, this one included, means
// the file gave none, and the host is asked for one.
constexpr double kZeroPointUnset = -999999.875;
constexpr double kZeroPointUnsetBelow = -990000.0;

std::string LowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Accepts the text only if strtod consumes all of it and the result is finite and in range: "2.5"
// passes, while "2.5 m" and "" fail. value is written even when false is returned.
bool ReadReal(const std::string& text, double& value) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

// The table keeps single-precision reals.
bool FitsSingle(double value) {
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

std::string InvalidFileText(int lineNumber) {
    char text[80];
    std::snprintf(text, sizeof text, "Invalid Lumera 2 calibration file (line %d)", lineNumber);
    return text;
}

// Reads the file line by line, counting every line read.
class LineReader {
public:
    explicit LineReader(std::istream& in) : in_(in) {}

    // False at the end of the file or on a read error (see Failed()).
    bool Next(std::string& line) {
        line.clear();
        char c = 0;
        bool any = false;
        while (in_.get(c)) {
            any = true;
            if (c == '\n')
                break;
            // Stops with tooLong_ set once a line reaches kLongestLine characters before its line
            // feed, so Failed() reports a read error instead of returning a partial line.
            if (line.size() == kLongestLine) {
                tooLong_ = true;
                return false;
            }
            line.push_back(c);
        }
        if (!any)
            return false;
        // Text mode: a CR before the line feed belongs to the line end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++number_;
        return true;
    }
    bool Failed() const { return tooLong_ || in_.bad(); }
    int Number() const { return number_; }

private:
    std::istream& in_;
    int number_ = 0;
    bool tooLong_ = false;
};

LumeraImportResult Failure(std::string message) {
    return {LumeraImportStatus::Failed, std::move(message)};
}

// The end of the import: entries from count on are cleared.
LumeraImportResult Finish(KaEntries& table, int count) {
    table.count = count;
    for (int i = count; i < kKaTableSize; ++i) {
        table.levelsM[i] = 0.0f;
        table.valuesM2[i] = 0.0f;
    }
    return {LumeraImportStatus::Imported, ""};
}

// Returns false when the dialog is cancelled or gives a non-finite number; zeroPoint is changed
// only on success.
bool AskZeroPoint(CUiHost& host, double& zeroPoint) {
    ValueDialog dialog;
    dialog.title = "Zero point water level";
    dialog.text = "Enter the height coordinate value of the water level sensor. This value will be "
                  "subtracted from the water level values in the imported file:";
    dialog.label = "Water level sensor height (m):";
    double value = 0.0;
    if (!host.NumberDialog(dialog, value) || !std::isfinite(value))
        return false;
    zeroPoint = value;
    return true;
}

} // namespace

LumeraLine SplitLumeraLine(const std::string& line) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t begin = 0, end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;

    std::string tokens[2];
    int found = 0;
    std::string token;
    // Tokens are cut at every "<" and ">", and i == end flushes the last one; scanning stops after
    // two non-empty tokens. For "<ZeroPointLevel>1.25</ZeroPointLevel>" the tokens are
    // "ZeroPointLevel" and "1.25", which give tag "zeropointlevel" and text "1.25".
    for (std::size_t i = begin; i <= end && found < 2; ++i) {
        if (i == end || line[i] == '<' || line[i] == '>') {
            if (!token.empty())
                tokens[found++] = token;
            token.clear();
        } else {
            token.push_back(line[i]);
        }
    }
    // An element with attributes is still that element.
    const std::size_t space = tokens[0].find_first_of(" \t");
    return {LowerCase(tokens[0].substr(0, space)), tokens[1]};
}

LumeraImportResult ImportLumeraCalibration(std::istream& in, CUiHost& host, KaEntries& table) {
    LineReader reader(in);
    std::string line;

    // 1. The XML declaration.
    const bool gotFirst = reader.Next(line);
    if (reader.Failed())
        return Failure(kLumeraReadErrorText);
    // The first line must contain the declaration. Otherwise the message shows at most its first
    // eight bytes, each as a space and two hex digits.
    if (!gotFirst || line.find("<?xml") == std::string::npos) {
        std::string message = InvalidFileText(1) + "\n";
        for (std::size_t i = 0; i < std::min<std::size_t>(line.size(), 8); ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(line[i]));
            message += hex;
        }
        return Failure(message);
    }

    // 2. The table element, then the zero point in the invalue section.
    if (!reader.Next(line) || SplitLumeraLine(line).tag != "table")
        return Failure(reader.Failed() ? kLumeraReadErrorText : InvalidFileText(reader.Number()));

    double zeroPoint = kZeroPointUnset;
    bool inValueSection = false;
    bool endOfFile = true;
    // Lines before the invalue element are skipped; inside it, only zeropointlevel is read, and
    // /invalue ends the scan. endOfFile stays true if the file ends first, including when invalue
    // never appears.
    while (reader.Next(line)) {
        const LumeraLine parts = SplitLumeraLine(line);
        if (!inValueSection) {
            inValueSection = parts.tag == "invalue";
            continue;
        }
        if (parts.tag == "zeropointlevel") {
            if (!ReadReal(parts.text, zeroPoint))
                return Failure(InvalidFileText(reader.Number()));
        } else if (parts.tag == "/invalue") {
            endOfFile = false;
            break;
        }
    }
    if (reader.Failed())
        return Failure(kLumeraReadErrorText);
    // The zero point is settled before the end-of-file case, so a cancelled question leaves the
    // table untouched even for a file without entries.
    if (zeroPoint < kZeroPointUnsetBelow && !AskZeroPoint(host, zeroPoint))
        return {LumeraImportStatus::Cancelled, ""};
    if (endOfFile)
        return Finish(table, 0);

    // 3. The entries of the values list.
    while (reader.Next(line))
        if (SplitLumeraLine(line).tag == "values")
            break;
    int count = 0;
    // count is published after every entry, so a failure later in the list leaves the entries read
    // so far in the table.
    table.count = 0;
    // Each entry takes four lines: value, in, out and /value. An end of file inside an entry drops
    // that entry and keeps the ones before it, and at most kKaTableSize entries are read.
    while (count < kKaTableSize) {
        if (!reader.Next(line))
            break;
        const std::string tag = SplitLumeraLine(line).tag;
        if (tag == "/values")
            break;
        if (tag != "value")
            return Failure(InvalidFileText(reader.Number()));

        double reading = 0.0, ka = 0.0;
        if (!reader.Next(line))
            break;
        LumeraLine parts = SplitLumeraLine(line);
        if (parts.tag != "in" || !ReadReal(parts.text, reading))
            return Failure(InvalidFileText(reader.Number()));
        if (!reader.Next(line))
            break;
        parts = SplitLumeraLine(line);
        if (parts.tag != "out" || !ReadReal(parts.text, ka))
            return Failure(InvalidFileText(reader.Number()));
        if (!reader.Next(line))
            break;
        if (SplitLumeraLine(line).tag != "/value")
            return Failure(InvalidFileText(reader.Number()));

        // The level to the millimetre, as "%.3f" gives it.
        char text[64];
        // Formatting to three decimals and reading the text back rounds the level to the
        // millimetre: reading 3.14159 with zero point 1.0 gives "2.142", stored as 2.142.
        std::snprintf(text, sizeof text, "%.3f", reading - zeroPoint);
        const double level = std::strtod(text, nullptr);
        if (!FitsSingle(level) || !FitsSingle(ka))
            return Failure(InvalidFileText(reader.Number()));
        table.levelsM[count] = static_cast<float>(level);
        table.valuesM2[count] = static_cast<float>(ka);
        table.count = ++count;
    }
    if (reader.Failed())
        return Failure(kLumeraReadErrorText);
    return Finish(table, count);
}

LumeraImportResult ImportLumeraCalibrationFile(const std::string& path, CUiHost& host,
                                               KaEntries& table) {
    std::ifstream in(path);
    if (!in)
        return Failure(kLumeraReadErrorText);
    return ImportLumeraCalibration(in, host, table);
}

} // namespace rd
