/*
 * Reads and writes one named section of an INI settings file at a time, leaving the rest of the
 * file's text as it was. Reading splits the text into lines, classifies each one, and collects the
 * entries of the first section with the wanted name; names are compared ignoring ASCII case.
 * Writing validates names, takes an flock on the file's folder, rereads the current file and
 * merges the section into its text line by line. It then replaces the file through a temporary
 * file and a rename. The number helpers parse like atoi and atof but clamp or fall back to zero
 * instead of overflowing.
 */
#include "platform/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rd {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Only spaces and tabs are trimmed; ClassifyLine strips a trailing '\r' itself before trimming.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case is folded for A to Z only; all other bytes, including non-ASCII ones, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

bool IsQuoted(std::string_view s) {
    return s.size() >= 2 && s.front() == '"' && s.back() == '"';
}

// One line of the file as read: a section header, a key with its value, or
// anything else (blank, comment, unreadable), which is kept but means nothing.
struct IniLine {
    enum Kind { Other, Section, Entry } kind = Other;
    std::string_view name; // section name or key
    std::string_view value;
};

IniLine ClassifyLine(std::string_view raw) {
    // In a CRLF file the '\r' left after the '\n' is removed is dropped here, because Trim does
    // not treat it as blank.
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    std::string_view line = Trim(raw);
    IniLine result;
    if (line.empty() || line.front() == ';' || line.front() == '#')
        return result;
    // A '[' line without ']' stays Other and means nothing. Text after ']' is ignored, so
    // "[Settings] ; note" is the section Settings.
    if (line.front() == '[') {
        const auto close = line.find(']');
        if (close != std::string_view::npos) {
            result.kind = IniLine::Section;
            result.name = Trim(line.substr(1, close - 1));
        }
        return result;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return result;
    std::string_view key = Trim(line.substr(0, equals));
    if (key.empty())
        return result;
    std::string_view value = Trim(line.substr(equals + 1));
    // One pair of surrounding quotes is removed; this lets a value written quoted to keep its edge
    // blanks read back with them.
    if (IsQuoted(value))
        value = value.substr(1, value.size() - 2);
    result.kind = IniLine::Entry;
    result.name = key;
    result.value = value;
    return result;
}

// Splits text into lines, each with its line end.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // A last line without '\n' is kept as it is, so joining the pieces gives back the exact
        // text. Empty text gives no lines.
        const auto length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    return line;
}

bool ValidSectionName(std::string_view name) {
    // A name must equal its trimmed form because reading trims names, so a name with an edge blank
    // could never be found again; a ']' would end the header early.
    return !name.empty() && name == Trim(name) && name.find_first_of("]\r\n") == name.npos;
}

bool ValidKey(std::string_view key) {
    // A key starting with '[', ';' or '#' would read back as a header or a comment, and an '='
    // would split it.
    return !key.empty() && key == Trim(key) && key.find_first_of("=\r\n") == key.npos &&
           key.front() != '[' && key.front() != ';' && key.front() != '#';
}

std::string EncodeValue(std::string_view value) {
    std::string text(value);
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    // Line breaks and NULs have already become spaces, so the value stays on one line. It is
    // quoted when reading would trim its edge blanks, or when it already starts and ends with '"',
    // because reading strips one pair of quotes.
    if (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back()) || IsQuoted(text)))
        text = '"' + text + '"';
    return text;
}

std::string EntryLine(std::string_view key, std::string_view value) {
    return std::string(key) + "=" + EncodeValue(value) + "\n";
}

bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    // write may take fewer bytes than asked; the loop resumes after them and retries an
    // interrupted call.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The whole file, read with plain system calls: a folder, a device or a read
// error gives false and never an exception.
bool ReadWholeFile(const std::filesystem::path& path, std::string& text) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // Only a regular file is read; for anything else the loop never runs and the result is false.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is end of file and means success; any other failure that is not an interruption is a
        // read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // A failed read hands back no partial text, so nothing half-read can be merged and written
    // back.
    if (!ok)
        text.clear();
    return ok;
}

// Holds an exclusive lock on a folder while a writer reads, merges and
// replaces the file, so that two copies saving their sections at the same
// moment cannot drop each other's changes.
class FolderLock {
public:
    // The folder is locked rather than the file because the file is replaced by rename, and a lock
    // on the old file would not cover the new one. A failed open leaves m_fd negative, which
    // callers see through Fd().
    explicit FolderLock(const std::filesystem::path& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// ---- SettingsSection ----------------------------------------------------

std::optional<std::string> SettingsSection::Find(std::string_view key) const {
    for (const auto& [name, value] : m_entries)
        if (SameName(name, key))
            return value;
    return std::nullopt;
}

std::string SettingsSection::GetString(std::string_view key, std::string_view fallback) const {
    auto value = Find(key);
    return value ? *value : std::string(fallback);
}

int SettingsSection::GetInt(std::string_view key, int fallback) const {
    auto value = Find(key);
    // A present but non-numeric value gives 0, as atoi would; the fallback applies only when the
    // key is missing.
    return value ? ParseIntLikeAtoi(*value) : fallback;
}

void SettingsSection::Set(std::string_view key, std::string_view value) {
    // Replacing a value keeps the entry's first spelling of the key and its place; a new key goes
    // to the end.
    for (auto& [name, stored] : m_entries)
        if (SameName(name, key)) {
            stored = std::string(value);
            return;
        }
    m_entries.emplace_back(std::string(key), std::string(value));
}

void SettingsSection::SetInt(std::string_view key, int value) {
    Set(key, FormatInt(value));
}

// ---- INI text -----------------------------------------------------------

SettingsSection ParseIniSection(std::string_view text, std::string_view section) {
    SettingsSection result;
    bool inSection = false;
    bool seenSection = false;
    for (std::string_view raw : SplitLines(text)) {
        const IniLine line = ClassifyLine(WithoutLineEnd(raw));
        if (line.kind == IniLine::Section) {
            // Only the first section of a name counts, as with any INI reader.
            if (inSection)
                break;
            inSection = !seenSection && SameName(line.name, section);
            seenSection = seenSection || inSection;
        } else if (line.kind == IniLine::Entry && inSection && !result.Find(line.name)) {
            result.Set(line.name, line.value);
        }
    }
    return result;
}

std::string MergeIniSection(std::string_view text, std::string_view section,
                            const SettingsSection& values) {
    // An invalid section name leaves the text unchanged; WriteSection checks names first and
    // reports the error.
    if (!ValidSectionName(section))
        return std::string(text);
    std::vector<std::pair<std::string, std::string>> pending;
    for (const auto& entry : values.Entries())
        if (ValidKey(entry.first))
            pending.push_back(entry);

    std::vector<std::string_view> lines = SplitLines(text);
    std::vector<std::string> out(lines.begin(), lines.end());

    // lines.size() means "not found". lastContent marks where new keys go: the section's last
    // non-blank line, or its header. New entries therefore land before the blank lines that
    // separate it from the next section.
    std::size_t sectionHeader = lines.size();
    std::size_t lastContent = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const IniLine line = ClassifyLine(WithoutLineEnd(lines[i]));
        if (line.kind == IniLine::Section) {
            // The next header after the target ends the scan, so later sections, including a
            // repeat of the target, are left untouched.
            if (sectionHeader != lines.size())
                break;
            if (SameName(line.name, section))
                sectionHeader = lastContent = i;
            continue;
        }
        if (sectionHeader == lines.size())
            continue;
        // Comment lines are Other but not blank, so they count as content and new keys go after a
        // trailing comment.
        if (line.kind != IniLine::Other || !Trim(WithoutLineEnd(lines[i])).empty())
            lastContent = i;
        if (line.kind != IniLine::Entry)
            continue;
        auto match = std::find_if(pending.begin(), pending.end(),
                                  [&](const auto& e) { return SameName(e.first, line.name); });
        if (match != pending.end()) {
            // A matched line is rewritten in the standard form with the caller's spelling of the
            // key. Every other line, with its comments and spacing, is copied as it was.
            out[i] = EntryLine(match->first, match->second);
            pending.erase(match);
        }
    }

    std::string added;
    for (const auto& [key, value] : pending)
        added += EntryLine(key, value);

    std::string result;
    // When the section is missing it is appended after one blank line: "[A]\nx=1" becomes
    // "[A]\nx=1\n\n[Settings]\nk=v\n".
    if (sectionHeader == lines.size()) {
        for (const auto& line : out)
            result += line;
        if (!result.empty() && result.back() != '\n')
            result += '\n';
        if (!result.empty())
            result += '\n';
        result += "[" + std::string(section) + "]\n" + added;
        return result;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        result += out[i];
        // For example, "[S]\na=1\n\n[T]\n" with a new b=2 becomes "[S]\na=1\nb=2\n\n[T]\n",
        // because lastContent is the a=1 line.
        if (i == lastContent && !added.empty()) {
            if (result.back() != '\n')
                result += '\n';
            result += added;
        }
    }
    return result;
}

// ---- Numbers ------------------------------------------------------------

int ParseIntLikeAtoi(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The running value is clamped at INT_MAX+1, so the long long cannot overflow on long
        // digit strings and "-2147483648" still gives INT_MIN. Positive results are then capped at
        // INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value);
    return static_cast<int>(std::min<long long>(value, INT_MAX));
}

double ParseDoubleLikeAtof(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    // The sign is consumed here because from_chars does not accept a leading '+'.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    double value = 0.0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // Unlike atof, an out-of-range or unreadable number gives 0.0; trailing text is ignored, so
    // "2.5V" gives 2.5.
    if (error != std::errc() || end == first || !std::isfinite(value))
        return 0.0;
    return negative ? -value : value;
}

std::string FormatInt(int value) {
    return std::to_string(value);
}

std::string FormatFixed2(double value) {
    if (!std::isfinite(value))
        value = 0.0;
    // 400 bytes holds the fixed form of the largest finite double, about 309 integer digits plus
    // ".00".
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc())
        return "0.00";
    return std::string(buffer, end);
}

// ---- The store ----------------------------------------------------------

std::filesystem::path DefaultSettingsPath() {
    std::filesystem::path folder;
    // XDG_CONFIG_HOME is used only when it is an absolute path. With no HOME either, the path is
    // relative to the working directory.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        folder = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::filesystem::path(home) / ".config";
    else
        folder = ".config";
    return folder / "riverdesk" / "riverdesk.ini";
}

std::string SettingsSectionName(int instanceNumber) {
    // Instance 0, and any negative number, use "Settings"; for example, instance 2 gives
    // "Settings2".
    return instanceNumber <= 0 ? std::string("Settings")
                               : "Settings" + std::to_string(instanceNumber);
}

SettingsStore::SettingsStore(std::filesystem::path path) : m_path(std::move(path)) {}

std::string SettingsStore::ReadText() const {
    std::string text;
    // A missing or unreadable file reads as empty text, so every key gets its fallback.
    ReadWholeFile(m_path, text);
    return text;
}

SettingsSection SettingsStore::ReadSection(std::string_view section) const {
    return ParseIniSection(ReadText(), section);
}

std::string SettingsStore::GetString(std::string_view section, std::string_view key,
                                     std::string_view fallback) const {
    return ReadSection(section).GetString(key, fallback);
}

int SettingsStore::GetInt(std::string_view section, std::string_view key, int fallback) const {
    return ReadSection(section).GetInt(key, fallback);
}

bool SettingsStore::WriteSection(std::string_view section, const SettingsSection& values) {
    m_lastError.clear();
    if (!ValidSectionName(section)) {
        m_lastError = "invalid section name";
        return false;
    }
    for (const auto& entry : values.Entries())
        if (!ValidKey(entry.first)) {
            m_lastError = "invalid key \"" + entry.first + "\"";
            return false;
        }

    // A link to the settings file is followed, so the file it names is updated.
    std::error_code ec;
    std::filesystem::path target = m_path;
    // For a link, the file the link names is replaced and the link is kept; renaming over m_path
    // would have turned the link into a plain file.
    if (std::filesystem::is_symlink(m_path, ec)) {
        auto resolved = std::filesystem::weakly_canonical(m_path, ec);
        if (!ec)
            target = resolved;
    }
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // The error is ignored here; a folder that still does not exist shows up as a FolderLock open
    // failure just below.
    std::filesystem::create_directories(folder, ec);

    FolderLock lock(folder);
    if (lock.Fd() < 0) {
        m_lastError = "cannot open folder " + folder.string() + ": " + std::strerror(errno);
        return false;
    }

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    std::string current;
    // Rewriting a file we cannot read would drop the other sections.
    if (exists && !ReadWholeFile(target, current)) {
        m_lastError = "cannot read " + target.string();
        return false;
    }
    const std::string merged = MergeIniSection(current, section, values);
    // Nothing changed, so the file is not rewritten and keeps its time stamp.
    if (exists && merged == current)
        return true;

    // The temporary file sits in the target's folder, so the rename stays on one filesystem and
    // swaps the file in one step.
    std::string temp = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        m_lastError = "cannot create a file in " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (exists)
        ::fchmod(fd, existing.st_mode & 07777);
    // fsync runs before the rename, so the name never points at data that has not reached the
    // disk.
    bool ok = WriteAll(fd, merged) && ::fsync(fd) == 0;
    // errno is saved at once, before close can overwrite it.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        m_lastError = "cannot write " + target.string() + ": " + std::strerror(error);
        ::unlink(temp.c_str());
        return false;
    }
    ::fsync(lock.Fd());
    return true;
}

bool SettingsStore::WriteString(std::string_view section, std::string_view key,
                                std::string_view value) {
    SettingsSection values;
    // A single key still goes through the full merge, so the section's other keys and the file's
    // other sections remain.
    values.Set(key, value);
    return WriteSection(section, values);
}

bool SettingsStore::WriteInt(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, FormatInt(value));
}

} // namespace rd
