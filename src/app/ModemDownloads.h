#pragma once

// What the desktop program's modem side needs beside the link: the values of
// the "Modem Connection" dialog, the calendar clock of the download schedule,
// and the ASCII files made from the part of a daily raw data file that a
// download has just appended.

#include "platform/CalendarTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rd {

// The "Modem Connection" dialog's fields, as the settings keep them.
struct ModemDialogValues {
    std::string number;          // "Number"
    std::string modemConfig;     // "Config"
    bool autoDownload = false;   // "AutoDownload"
    int intervalMinutes = 30;    // "Interval", 1..144000
    int startTimeMinute = 0;     // "StartTime", 0..59
    int redialCount = 3;         // "Redial", 1..50
    int timeoutSeconds = 60;     // "Timeout", 1..3600
    int redialDelaySeconds = 10; // "RedialDelay", 1..3600
    std::string dataFolder;      // "DataFolder"
    bool generateAscii = false;  // "AsciiFormat"
    std::string asciiFolder;     // "AsciiFolder"
};

inline constexpr int kMinConnectMinutes = 1;
inline constexpr int kMaxConnectMinutes = 144000;
inline constexpr int kMaxBeginMinute = 59;
inline constexpr int kMinRedials = 1;
inline constexpr int kMaxRedials = 50;
inline constexpr int kMinModemSeconds = 1;
inline constexpr int kMaxModemSeconds = 3600;

// The values brought into the dialog's ranges (settings edited by hand may
// hold anything).
ModemDialogValues ClampedModemValues(ModemDialogValues values);

// The calendar seconds (since 1970) of a local time: the clock the modem
// layer names its next call in.
std::int64_t EpochSecondsOfLocalTime(const CalendarTime& local);

// The ASCII files of the new part of a daily raw data file.
struct DownloadAsciiOutcome {
    bool converted = false;
    std::string error;                // the failure text, "" when none
    std::vector<std::string> outputs; // the files written
    std::uint64_t convertedBytes = 0; // of the daily file, after this conversion
};

// Converts the records of dailyPath from byte fromByte on (the file's
// configuration blocks always come first) into ASCII files named
// outputBaseName + ".hdr", ".dat", ... in asciiFolder. Nothing is written
// when the file has no bytes past fromByte. The daily file is only read.
DownloadAsciiOutcome ConvertDownloadedPart(const std::string& dailyPath, std::uint64_t fromByte,
                                           const std::string& asciiFolder,
                                           const std::string& outputBaseName);

// The base name of the ASCII files of one download: the daily file's name
// without its extension, "_" and the download's local time as "%H%M%S".
std::string DownloadAsciiBaseName(const std::string& dailyPath, const CalendarTime& local);

} // namespace rd
