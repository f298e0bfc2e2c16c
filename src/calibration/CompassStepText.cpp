/*
 * Turns the first turn of the three-dimensional calibration into one line of text and back.
 * FirstTurnToText writes the version tag, then six fields through AppendNumbers. FirstTurnFromText
 * splits the line on ';' and each field on ','. It parses every number with from_chars and refuses
 * the whole line on any malformed or non-finite number, a wrong field count, or averages of
 * unequal length. to_chars without a precision writes the shortest text that reads back as the
 * same double, which makes the round trip exact.
 */
#include "calibration/CompassStepText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace rd::calib {

namespace {

constexpr std::string_view kVersion = "v1";

// Every field begins with ';', so the version tag stays field 0. An empty array writes an empty
// field, which FirstTurnFromText then refuses.
void AppendNumbers(std::string& out, std::span<const double> values) {
    out += ';';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        // The shortest form of any double needs at most 24 characters, so this buffer is large
        // enough for to_chars.
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, values[i]).ptr;
        out.append(text, end);
    }
}

// Empty parts are kept: "a;;b" gives "a", "", "b", and "" gives one empty part, so there is always
// one more part than separators.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string_view::npos ? end : end - begin));
        if (end == std::string_view::npos)
            return parts;
        begin = end + 1;
    }
}

// "1.5,2" gives {1.5, 2}. "1.5," fails on its empty last part, and "1.5x" fails because from_chars
// has to consume the whole part.
std::optional<std::vector<double>> ParseNumbers(std::string_view field) {
    std::vector<double> values;
    for (const std::string_view part : Split(field, ',')) {
        double value = 0.0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size() || !std::isfinite(value))
            return std::nullopt;
        values.push_back(value);
    }
    return values;
}

bool ReadTriple(std::string_view field, std::array<double, 3>& out) {
    const auto values = ParseNumbers(field);
    if (!values || values->size() != 3)
        return false;
    std::copy(values->begin(), values->end(), out.begin());
    return true;
}

} // namespace

std::string FirstTurnToText(const CCompassCalib::StepData& turn) {
    std::string text(kVersion);
    AppendNumbers(text, turn.centre);
    AppendNumbers(text, turn.minimum);
    AppendNumbers(text, turn.maximum);
    for (const auto& averages : turn.averages)
        AppendNumbers(text, averages);
    return text;
}

std::optional<CCompassCalib::StepData> FirstTurnFromText(std::string_view text) {
    const auto fields = Split(text, ';');
    if (fields.size() != 7 || fields[0] != kVersion)
        return std::nullopt;
    CCompassCalib::StepData turn;
    if (!ReadTriple(fields[1], turn.centre) || !ReadTriple(fields[2], turn.minimum) ||
        !ReadTriple(fields[3], turn.maximum))
        return std::nullopt;
    // 40 / 8 = 5 blocks.
    constexpr std::size_t kMinimumBlocks =
        CCompassCalib::kMinimumSamples / CCompassCalib::kSamplesPerBlock;
    // Y and Z must have as many blocks as X, so the three arrays stay aligned by index.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        auto values = ParseNumbers(fields[4 + axis]);
        if (!values || values->size() < kMinimumBlocks ||
            (axis > 0 && values->size() != turn.averages[0].size()))
            return std::nullopt;
        turn.averages[axis] = std::move(*values);
    }
    // Set only after every field has parsed.
    turn.present = true;
    return turn;
}

} // namespace rd::calib
