#pragma once

// A font as the settings keep it ("TabFont", "GraphFont", "LogFont"): the
// thirteen numbers of a logical font and its face name, stored as
// "%d %d %d %d %d %d %d %d %d %d %d %d %d %s".

#include <string>
#include <string_view>

namespace rd {

struct FontRecord {
    static constexpr std::size_t kMaxFaceNameChars = 31;

    int height = 0;
    int width = -1; // -1: no font chosen, the view uses its default
    int escapement = 0;
    int orientation = 0;
    int weight = 0;
    int italic = 0;
    int underline = 0;
    int strikeOut = 0;
    int charSet = 0;
    int outPrecision = 0;
    int clipPrecision = 0;
    int quality = 0;
    int pitchAndFamily = 0;
    std::string faceName; // at most kMaxFaceNameChars

    bool Chosen() const { return width != -1; }
    bool operator==(const FontRecord&) const = default;
};

// The stored text back into a record. The record starts cleared with width
// -1; the numbers are read in order as far as they go; when at least one was
// read, the face name is the rest of the text from the first character that
// is not one of " +-0123456789" (cut to 31 characters), otherwise the width
// goes back to -1.
FontRecord ParseFontRecord(std::string_view text);
std::string FormatFontRecord(const FontRecord& font);

// Reads up to maxCount whitespace-separated decimal numbers from the start of
// text as "%d%d..." would (a number ends at the first non-digit; reading
// stops at the first thing that is not a number). Values beyond the int range
// saturate. Returns how many were read.
int ScanInts(std::string_view text, int* values, int maxCount);

} // namespace rd
