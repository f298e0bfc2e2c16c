/*
 * Supports the modem side of the desktop program in three ways. It brings hand-edited dialog
 * values into range, converts a local calendar time to epoch seconds, and turns the newly
 * downloaded tail of a daily raw file into ASCII files. For the conversion, ConvertDownloadedPart
 * reads where the daily file's records begin and copies the configuration blocks plus the new byte
 * range into a part file inside a temporary folder. It then hands that part file to a
 * ConversionBatch that writes into the ASCII folder. The temporary folder and part file are
 * removed when the function returns.
 */
#include "app/ModemDownloads.h"

#include "data/AsciiOutputs.h"
#include "data/CPdFile.h"
#include "data/ConversionBatch.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace rd {

ModemDialogValues ClampedModemValues(ModemDialogValues values) {
    values.intervalMinutes =
        std::clamp(values.intervalMinutes, kMinConnectMinutes, kMaxConnectMinutes);
    values.startTimeMinute = std::clamp(values.startTimeMinute, 0, kMaxBeginMinute);
    values.redialCount = std::clamp(values.redialCount, kMinRedials, kMaxRedials);
    values.timeoutSeconds = std::clamp(values.timeoutSeconds, kMinModemSeconds, kMaxModemSeconds);
    values.redialDelaySeconds =
        std::clamp(values.redialDelaySeconds, kMinModemSeconds, kMaxModemSeconds);
    return values;
}

std::int64_t EpochSecondsOfLocalTime(const CalendarTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // A value of -1 lets mktime choose standard or daylight time for that date. A fixed 0 would
    // shift summer times by an hour.
    tm.tm_isdst = -1; // the zone's own rule for that day
    return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string DownloadAsciiBaseName(const std::string& dailyPath, const CalendarTime& local) {
    char time[16];
    std::snprintf(time, sizeof time, "_%02d%02d%02d", local.hour, local.minute, local.second);
    // For example, a daily file named "d20.qrv" and a download at 14:05:09 give "d20_140509".
    return FileNameOf(StripExtension(dailyPath)) + time;
}

namespace {

// A folder of its own for the part file, removed with everything in it.
class ScratchFolder {
public:
    // mkdtemp replaces the Xs in place and creates the folder. If it fails, m_path stays empty,
    // which callers test and the destructor skips.
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "riverdesk-part-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchFolder() {
        if (!m_path.empty()) {
            std::error_code ignored;
            fs::remove_all(m_path, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Copies bytes [from, to) in chunks of CPdFile::kBufferBytes. A short read, meaning the file ended
// before to, returns false.
bool CopyRange(std::ifstream& in, std::ofstream& out, std::uint64_t from, std::uint64_t to) {
    std::vector<char> buffer(CPdFile::kBufferBytes);
    in.seekg(static_cast<std::streamoff>(from));
    for (std::uint64_t at = from; at < to;) {
        const auto count =
            static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), to - at));
        if (!in.read(buffer.data(), count))
            return false;
        out.write(buffer.data(), count);
        at += static_cast<std::uint64_t>(count);
    }
    return static_cast<bool>(out);
}

} // namespace

DownloadAsciiOutcome ConvertDownloadedPart(const std::string& dailyPath, std::uint64_t fromByte,
                                           const std::string& asciiFolder,
                                           const std::string& outputBaseName) {
    DownloadAsciiOutcome outcome;
    std::uint64_t walkStart = 0;
    std::uint64_t length = 0;
    {
        // The CPdFile lives only in this block, so it is closed before the same file is reopened
        // below with ifstream.
        CPdFile daily;
        std::string openText;
        daily.SetMessageSink([&](const std::string& text) { openText = text; });
        if (!daily.Open(dailyPath, CPdFile::OpenMode::Read, true, false)) {
            outcome.error = openText.empty() ? dailyPath : openText;
            return outcome;
        }
        walkStart = daily.WalkStart();
        length = daily.Length();
    }
    // Starting no earlier than WalkStart keeps the configuration blocks from being copied twice.
    // For example, with fromByte 0, WalkStart 512 and length 4096, the part file holds bytes 0–512
    // and then 512–4096.
    const std::uint64_t from = std::max(fromByte, walkStart);
    // This is set before any conversion step, so every later return, including an error, reports
    // max(from, length). For example, fromByte 5000 on a 4096-byte file reports 5000 and writes
    // nothing.
    outcome.convertedBytes = std::max(from, length);
    if (from >= length)
        return outcome; // nothing new

    // The part file: the daily file's configuration blocks, then the new
    // records, so the converter reads it like any recorded file.
    ScratchFolder scratch;
    if (scratch.Path().empty()) {
        outcome.error = "Unable to create a temporary folder.";
        return outcome;
    }
    // The part file takes the output base name, so the converter's outputs carry that name rather
    // than the daily file's.
    const std::string partPath = (scratch.Path() / (outputBaseName + ".qrv")).string();
    {
        std::ifstream in(dailyPath, std::ios::binary);
        std::ofstream out(partPath, std::ios::binary | std::ios::trunc);
        if (!in || !out || !CopyRange(in, out, 0, walkStart) || !CopyRange(in, out, from, length)) {
            outcome.error = dailyPath + "\rUnable to read the downloaded data.";
            return outcome;
        }
    }
    std::error_code folderError;
    // An error here is not reported. A folder that cannot be created surfaces later as a
    // conversion failure.
    fs::create_directories(asciiFolder, folderError);

    ConversionBatch batch;
    std::string lastText;
    batch.SetMessageSink([&](const std::string& text) { lastText = text; });
    batch.folder = asciiFolder;
    if (batch.AddFile(partPath) < 0) {
        outcome.error = partPath;
        return outcome;
    }
    // Converts the one file added, at index 0, with every output kind. This must run while scratch
    // still exists, because the part file is deleted when scratch goes out of scope.
    const std::vector<ConversionOutcome> results = batch.Convert({0}, kOutputAll, {}, {});
    if (results.empty() || !results.front().ok) {
        // The error text is chosen in order: the result's own error, then the last message from
        // the sink, then the part file's path.
        outcome.error = results.empty() || results.front().error.empty()
                            ? (lastText.empty() ? partPath : lastText)
                            : results.front().error;
        return outcome;
    }
    outcome.converted = true;
    outcome.outputs = results.front().outputs;
    return outcome;
}

} // namespace rd
