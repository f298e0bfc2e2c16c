/*
 * Turns a font record to and from one line of text: thirteen integers, each followed by a space,
 * then the face name. ScanInts reads the numbers in the manner of a "%d" scan, ParseFontRecord
 * maps them in order onto the record's fields, and FormatFontRecord writes them back in the same
 * order, so a formatted record parses back to the same values.
 */
#include "app/FontRecord.h"

#include <algorithm>
#include <climits>

namespace rd {
namespace {

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// A sign with no digit after it ends the scan without counting. For example, "  -12 7x" gives -12
// and 7 and returns 2.
int ScanInts(std::string_view text, int* values, int maxCount) {
    std::size_t i = 0;
    int count = 0;
    while (count < maxCount) {
        while (i < text.size() && IsCSpace(text[i]))
            ++i;
        std::size_t j = i;
        bool negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            negative = text[j++] == '-';
        if (j >= text.size() || !IsDigit(text[j]))
            break;
        long long value = 0;
        for (; j < text.size() && IsDigit(text[j]); ++j)
            value = std::min(value * 10 + (text[j] - '0'), static_cast<long long>(INT_MAX) + 1);
        values[count++] = negative ? static_cast<int>(-value)
                                   : static_cast<int>(std::min<long long>(value, INT_MAX));
        i = j;
    }
    return count;
}

FontRecord ParseFontRecord(std::string_view text) {
    FontRecord font;
    if (text.empty())
        return font;
    int numbers[13];
    const int count = ScanInts(text, numbers, 13);
    if (count == 0) {
        font.width = -1;
        return font;
    }
    // The field order here must match FormatFontRecord's array, because that shared order is what
    // makes the round trip work.
    int* fields[13] = {&font.height,        &font.width,         &font.escapement,
                       &font.orientation,   &font.weight,        &font.italic,
                       &font.underline,     &font.strikeOut,     &font.charSet,
                       &font.outPrecision,  &font.clipPrecision, &font.quality,
                       &font.pitchAndFamily};
    for (int i = 0; i < count; ++i)
        *fields[i] = numbers[i];
    // Digits, signs and spaces are skipped as a whole, so a face name that starts with a digit
    // loses those leading characters.
    const auto faceStart = text.find_first_not_of(" +-0123456789");
    if (faceStart != std::string_view::npos)
        font.faceName = std::string(text.substr(faceStart, FontRecord::kMaxFaceNameChars));
    return font;
}

std::string FormatFontRecord(const FontRecord& font) {
    const int fields[13] = {
        font.height,        font.width,     font.escapement,    font.orientation, font.weight,
        font.italic,        font.underline, font.strikeOut,     font.charSet,     font.outPrecision,
        font.clipPrecision, font.quality,   font.pitchAndFamily};
    std::string text;
    for (int value : fields)
        text += std::to_string(value) + " ";
    // An empty face name leaves a trailing space. Parsing that text finds no face start and keeps
    // the name empty.
    return text + font.faceName;
}

} // namespace rd
