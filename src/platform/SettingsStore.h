#pragma once

// The per-user settings store: an INI file with one section per running copy
// of the program ("Settings", "Settings1", ...) holding text values; integer
// values are kept as decimal text.
//
// Reading never fails: a missing or unreadable file reads as empty, so every
// caller gets its defaults, and a line that is neither a section header nor
// "key=value" is skipped. Writing replaces the file atomically (temporary file
// in the same folder, fsync, rename) and keeps every other section, key,
// comment and unreadable line, because other running copies own the other
// sections. Writers on the same file are serialised with a lock on its folder.
//
// Section names and keys are compared without regard to case. A value with
// blanks at either end, or one that is itself in double quotes, is written in
// double quotes so that it reads back exactly. A line break cannot be stored
// in a line-based file: it is written as a blank.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rd {

// The values of one section, in file order.
class SettingsSection {
public:
    std::optional<std::string> Find(std::string_view key) const;
    // The stored text, or fallback when the key is absent.
    std::string GetString(std::string_view key, std::string_view fallback) const;
    // The stored text read as a decimal integer (leading blanks, sign, digits;
    // anything else ends the number, no digits read as 0, out of range
    // saturates), or fallback when the key is absent.
    int GetInt(std::string_view key, int fallback) const;

    // Adds or replaces a value (key compared without regard to case).
    void Set(std::string_view key, std::string_view value);
    void SetInt(std::string_view key, int value);

    const std::vector<std::pair<std::string, std::string>>& Entries() const { return m_entries; }
    bool Empty() const { return m_entries.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> m_entries;
};

// "$XDG_CONFIG_HOME/riverdesk/riverdesk.ini", else
// "~/.config/riverdesk/riverdesk.ini".
std::filesystem::path DefaultSettingsPath();

// "Settings" for instance 0 (or less), "Settings%d" for later copies.
std::string SettingsSectionName(int instanceNumber);

// The INI text functions the store is built on; pure, for tests and fuzzing.
SettingsSection ParseIniSection(std::string_view text, std::string_view section);
// text with the given values set in the section (added at the end of it, or a
// new section at the end of the file); everything else is kept as it was.
std::string MergeIniSection(std::string_view text, std::string_view section,
                            const SettingsSection& values);

class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path path = DefaultSettingsPath());

    const std::filesystem::path& Path() const { return m_path; }

    SettingsSection ReadSection(std::string_view section) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    int GetInt(std::string_view section, std::string_view key, int fallback) const;

    // Sets the given values in the section and keeps everything else. Creates
    // the folder when needed. False (with LastError) when the file could not
    // be replaced; the old file is then untouched.
    bool WriteSection(std::string_view section, const SettingsSection& values);
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInt(std::string_view section, std::string_view key, int value);

    const std::string& LastError() const { return m_lastError; }

private:
    std::string ReadText() const;

    std::filesystem::path m_path;
    std::string m_lastError;
};

// Decimal conversions with the C library's atoi/atof meaning (the longest
// number at the start after blanks; nothing numeric reads as 0) that never
// overflow and do not depend on the process locale. A value that is not
// finite reads as 0.
int ParseIntLikeAtoi(std::string_view text);
double ParseDoubleLikeAtof(std::string_view text);
// "%d" and "%.2lf" in the C locale.
std::string FormatInt(int value);
std::string FormatFixed2(double value);

} // namespace rd
