// The settings file, the stored fonts and window placements and the command
// line on arbitrary bytes. Besides not crashing, a settings section written
// into any file must read back exactly and leave the other copies' sections as
// they were; a fitted window must lie on the work area.

#include "app/CCmdLineInfo.h"
#include "app/DocumentSettings.h"
#include "app/FontRecord.h"
#include "app/WindowPlacement.h"
#include "platform/SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Uses std::abort rather than assert, so a broken rule still stops the run as a crash when NDEBUG
// is defined.
void Require(bool condition) {
    if (!condition)
        std::abort();
}

// What a value turns into in a line-based file.
std::string AsStored(std::string value) {
    // Each CR, LF and NUL becomes a space, so "a\nb" is expected back as "a b" after the merge.
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return value;
}

// Loads the "Settings" section, saves it again and merges it back into the same text. Every saved
// key must then read back in its stored form, and every key of "Settings1" must keep its old
// value.
void CheckMerge(std::string_view text) {
    const rd::SettingsSection own = rd::ParseIniSection(text, "Settings");
    const rd::SettingsSection other = rd::ParseIniSection(text, "Settings1");
    const rd::SettingsSection saved =
        rd::SaveDocumentSettings(rd::LoadDocumentSettings(own, false));
    const std::string merged = rd::MergeIniSection(text, "Settings", saved);

    const rd::SettingsSection back = rd::ParseIniSection(merged, "Settings");
    for (const auto& [key, value] : saved.Entries())
        Require(back.Find(key) == AsStored(value));
    const rd::SettingsSection otherBack = rd::ParseIniSection(merged, "Settings1");
    for (const auto& [key, value] : other.Entries())
        Require(otherBack.Find(key) == value);
}

// The face name must stay within its limit, and a format-then-parse round trip must give the same
// record except for the face name, which is copied over before the comparison.
void CheckFont(std::string_view text) {
    const rd::FontRecord font = rd::ParseFontRecord(text);
    Require(font.faceName.size() <= rd::FontRecord::kMaxFaceNameChars);
    rd::FontRecord again = rd::ParseFontRecord(rd::FormatFontRecord(font));
    again.faceName = font.faceName;
    Require(again == font);
}

// Tries an ordinary work area, one left of the origin with negative coordinates, and an empty one.
// A result equal to the current placement is skipped; any other must lie inside the area.
void CheckPlacement(std::string_view text) {
    rd::WindowPlacement current;
    current.normal = {100, 100, 854, 750};
    const rd::ScreenRect areas[] = {{0, 0, 1920, 1040}, {-1280, 0, 0, 1024}, {0, 0, 0, 0}};
    for (const auto& area : areas) {
        const rd::WindowPlacement p = rd::ResolveWindowPlacement(text, current, area, false, false);
        if (p == current)
            continue;
        Require(p.normal.left >= area.left && p.normal.top >= area.top);
        Require(p.normal.right <= area.right && p.normal.bottom <= area.bottom);
    }
}

// Splits on space, newline or NUL with no empty parameters, so "a  b" gives {"a", "b"}.
void CheckCommandLine(std::string_view text) {
    std::vector<std::string> params;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\0') {
            if (!current.empty())
                params.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        params.push_back(current);
    CCmdLineInfo info;
    info.ParseCommandLine(params);
    // Whatever the parameters, these settings must come out in range.
    Require(info.advanced);
    Require(info.autoStartMinutes >= 1 && info.autoStartMinutes <= 59);
    Require(info.timeoutSeconds >= 1 && info.TimeoutMilliseconds() >= 1000);
    Require(info.streamBufferBytes >= 8192 &&
            info.streamBufferBytes <= CCmdLineInfo::kMaxStreamBufferKilobytes * 1024);
    // The delay inputs come from the input length: 100 bytes give 40 and 39.
    const int delay =
        rd::AutoStartDelaySeconds(static_cast<int>(text.size() % 60),
                                  static_cast<int>(text.size() % 61), info.autoStartMinutes);
    Require(delay >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckMerge(text);
    CheckFont(text);
    CheckPlacement(text);
    CheckCommandLine(text);
    return 0;
}
