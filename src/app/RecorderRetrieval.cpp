/*
 * Carries the recorder retrieval steps between the link and the user host: FillFileList reads the
 * file table and space into rows, RetrieveFile and DumpMemory ask for a path and then transfer
 * through the link, and EraseRecorder formats after a confirmation. Dialog numbers in MB or KB
 * pass through BytesOf before they reach the link, and both transfers write under the partial name
 * of the chosen path until they complete. Each call reports its own outcome through the host's
 * messages.
 */
#include "app/RecorderRetrieval.h"
#include "platform/PartialFile.h"

#include "config/BcdClock.h"
#include "link/CPdComm.h"
#include "platform/CUiHost.h"
#include "platform/LocaleTime.h"
#include "platform/TickCount.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace rd {

namespace {

constexpr double kBytesPerMegabyte = 1048576.0;
constexpr double kBytesPerKilobyte = 1024.0;
// Dump ends are cut down to a whole kilobyte with this.
constexpr std::uint32_t kDumpEndAlignBytes = 1024;
constexpr std::uint32_t kWakeSettleMs = 100;
constexpr std::uint32_t kWakeDrainMs = 10;

constexpr const char* kReadFailedAdvice =
    "\r\rPlease check the serial port connection."
    "\rReducing the data retrieval baud rate and/or"
    "\rreducing the serial cable length may solve this problem."
    "\rAlso, avoid retrieving data to a slow storage medium,\rsuch as a floppy drive.";

// FillFileList treats an all-zero clock as a first-record time that was not found.
bool AllZero(const BcdClock& clock) {
    return std::all_of(clock.begin(), clock.end(), [](std::uint8_t b) { return b == 0; });
}

// Real numbers from a dialog, converted to a byte count with the fraction
// dropped; negative or absurd values cannot wrap around.
std::uint64_t BytesOf(double value, double unitBytes) {
    const double bytes = value * unitBytes;
    // The negated test also turns NaN into 0 bytes.
    if (!(bytes > 0.0))
        return 0;
    // 1.8e19 is just under 2^64, so the cast below stays in range; 1.5 MB gives 1572864 bytes.
    if (bytes >= 1.8e19)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(bytes);
}

} // namespace

std::string SpaceBytesText(std::int64_t bytes, bool known) {
    return known ? std::to_string(bytes) : "?";
}

std::string SpaceMegabytesText(std::int64_t bytes, bool known) {
    if (!known)
        return "?";
    char text[32];
    // 1572864 bytes prints as "1.50".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / kBytesPerMegabyte);
    return text;
}

RecorderFileList FillFileList(CPdComm& link, CUiHost& host) {
    RecorderFileList list;
    if (!link.IsConnected()) {
        host.Message("Instrument not connected!");
        return list;
    }
    // The wait cursor stays up until the function returns, on every path.
    CUiHost::WaitCursor cursor(host);
    const int files = link.BuildFileList(true, false);
    list.fileCount = files;
    if (files < 0) {
        host.Message("Error reading recorder FAT!");
        return list;
    }
    // Capacity counts only the bytes from the data start onward.
    list.space.capacityBytes =
        static_cast<std::int64_t>(link.RecorderBytes()) - recorder::kDataStart;
    int filesInUse = 0;
    list.space.freeBytes = link.FreeSpace(filesInUse);
    // The space figures are filled in before this return, so the list carries them even with no
    // files.
    if (files == 0) {
        host.Message("No files on recorder!");
        return list;
    }
    // A FileInfo failure shows a message for that entry and moves on; entries of size 0 are left
    // out.
    for (int index = 0; index <= recorder::kLastFatIndex; ++index) {
        RecorderFileRow row;
        BcdClock time{};
        if (!link.FileInfo(index, row.name, row.sizeBytes, row.comment, time)) {
            host.Message("Unable to get file info!");
            continue;
        }
        if (row.sizeBytes == 0)
            continue;
        row.entryIndex = index;
        row.firstRecordFound = !AllZero(time);
        if (row.firstRecordFound) {
            row.firstRecordTime = DecodeBcdClock(time);
            row.timeText = FormatLocaleDateTime(row.firstRecordTime);
        } else {
            row.timeText = "not found";
        }
        // Inserting at the front reverses the order: entries 0, 2 and 5 give rows 5, 2, 0.
        list.rows.insert(list.rows.begin(), row);
    }
    // The list counts as read even when every entry was skipped.
    list.ok = true;
    return list;
}

std::string DefaultDownloadName(const std::string& rowName) {
    // "A/B:1" becomes "A_B_1.qrv".
    std::string name = rowName;
    for (char& c : name) {
        switch (c) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            c = '_';
            break;
        default:
            break;
        }
    }
    return name + ".qrv";
}

std::uint64_t RequestedPartBytes(double maxSizeMb) {
    return BytesOf(maxSizeMb, kBytesPerMegabyte);
}

std::string DownloadSavedText(const std::string& path, bool split, int parts) {
    // With three parts the text names part 1 and part 3.
    if (split && parts > 1)
        return "Data saved in files:\r" + DownloadPartPath(path, 1) + " ...\r" +
               DownloadPartPath(path, parts);
    return "Data saved in file:\r" + path;
}

std::string DownloadFailedText(const std::string& path, int readErrors, int crcErrors) {
    char counts[96];
    std::snprintf(counts, sizeof counts, "\rRead data failed.\rRead errors: %d, CRC errors: %d",
                  readErrors, crcErrors);
    return path + counts + kReadFailedAdvice;
}

namespace {
// A failed download keeps what arrived under NAME.partial: the message names
// that file, so the user finds the bytes that were saved.
std::string WhereTheBytesAre(const std::string& path) {
    const std::string partial = PartialPath(path);
    // The partial file is named only while it exists; otherwise the message falls back to the
    // chosen path.
    return access(partial.c_str(), F_OK) == 0 ? partial : path;
}
} // namespace

DownloadOutcome RetrieveFile(CPdComm& link, CUiHost& host, const RecorderFileRow& row,
                             const RetrievalOptions& options) {
    DownloadOutcome outcome;
    FileDialog dialog;
    dialog.filter = kQrvFilter;
    dialog.defaultName = DefaultDownloadName(row.name);
    dialog.defaultExtension = "qrv";
    if (!host.SaveFileDialog(dialog, outcome.path))
        return outcome;

    // A quiet instrument may have dozed off since the list was read.
    link.SendCommand(true, 0, {CPdComm::kCmdNulWake});
    SleepMs(kWakeSettleMs);
    link.DrainInput(kWakeDrainMs);

    // The part size is held to 32 bits: 5000 MB is 5242880000 bytes, which becomes 4294967295.
    const auto partBytes = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(RequestedPartBytes(options.maxSizeMb), UINT32_MAX));
    outcome.result = link.DownloadFile(row.entryIndex, options.splitFile, options.includeHeader,
                                       partBytes, outcome.path, options.crcCheck);
    outcome.cancelled = link.RetrievalCancelled();
    // A cancel is reported first, then a write failure in the link's own words, then a read
    // failure with its error counts; a result of 0 shows nothing.
    if (outcome.result < 0) {
        if (outcome.cancelled)
            host.Message("Data retrieval cancelled by user.");
        else if (link.LastMessageId() == msg::kUnableToWriteDataFile)
            host.Message(link.LastMessage(), UiIcon::Warning);
        else
            host.Message(DownloadFailedText(WhereTheBytesAre(outcome.path),
                                            link.DownloadReadErrors(), link.DownloadCrcErrors()),
                         UiIcon::Warning);
    } else if (outcome.result > 0) {
        host.Message(DownloadSavedText(outcome.path, options.splitFile, outcome.result));
    }
    return outcome;
}

void SelectWholeRecorder(DumpOptions& options, std::uint64_t recorderBytes) {
    options.all = true;
    options.offsetKb = 0;
    options.includeFat = true;
    // Whole kilobytes, fraction dropped: 1048575 bytes give 1023 KB.
    options.amountKb = static_cast<double>(recorderBytes / 1024);
}

DumpRange ComputeDumpRange(const DumpOptions& options, std::uint64_t recorderBytes) {
    // Without the FAT the offset counts from byte 10752. With offset 1 KB, amount 100 KB and a 1
    // MB recorder: start is 10752 + 1024 = 11776, end is 11776 + 102400 = 114176, and that is cut
    // down to 113664.
    const std::uint64_t base = options.includeFat ? 0 : kDumpFatAreaBytes;
    // Capping at UINT32_MAX keeps both ends within the 32-bit casts at the return.
    const std::uint64_t limit = std::min<std::uint64_t>(recorderBytes, UINT32_MAX);
    std::uint64_t start =
        base + std::min<std::uint64_t>(BytesOf(options.offsetKb, kBytesPerKilobyte), UINT32_MAX);
    start = std::min(start, limit);
    start -= start % 2;
    std::uint64_t end =
        start + std::min<std::uint64_t>(BytesOf(options.amountKb, kBytesPerKilobyte), UINT32_MAX);
    end = std::min(end, limit);
    // A short amount can round end down to start or below it; DumpRangeToFile then reads nothing.
    end -= end % kDumpEndAlignBytes;
    return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
}

int DumpMemory(CPdComm& link, CUiHost& host, const DumpOptions& options, std::string* pathOut) {
    // The range is fixed from the options before the dialog opens.
    const DumpRange range = ComputeDumpRange(options, link.RecorderBytes());
    FileDialog dialog;
    dialog.filter = kQrvFilter;
    dialog.defaultName = "Dump.qrv";
    dialog.defaultExtension = "qrv";
    std::string path;
    if (!host.SaveFileDialog(dialog, path))
        return 0;
    // pathOut receives the chosen path even when the dump later fails.
    if (pathOut)
        *pathOut = path;
    if (DumpRangeToFile(link, range, path)) {
        host.Message("Data saved in file:\r" + path);
        return 1;
    }
    host.Message("Unable to read data or\rcancelled by user.", UiIcon::Warning);
    return 0;
}

int DumpRangeToFile(CPdComm& link, const DumpRange& range, const std::string& path) {
    // An empty range reads nothing: the ring's wrap rule must not turn it
    // into a read of the whole recorder.
    if (range.end <= range.start)
        return 0;
    // Through path.partial, as a download: a cut dump keeps its bytes under
    // a name that says so and never replaces a complete older one.
    const std::string partialPath = PartialPath(path);
    std::ofstream out(partialPath, std::ios::binary | std::ios::trunc);
    if (!out)
        return 0;
    // Each block from the link is written at once, and the stream state after that write is handed
    // back to ReadRange.
    const RangeSink sink = [&](std::span<const std::uint8_t> data) {
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        return static_cast<bool>(out);
    };
    std::uint32_t next = 0;
    const bool ok =
        link.ReadRange(range.start, range.end, next, sink, true, true, kDumpBlockBytes) != 0;
    out.close();
    // The partial file is committed only when the read, every write and the close all succeeded.
    return ok && out && CommitPartial(path) ? 1 : 0;
}

int RaiseRetrievalRate(CPdComm& link, std::uint32_t highBaud, std::uint32_t configBaud) {
    constexpr std::uint32_t kHighestRestartBaud = 115200;
    // The restart probe is requested only up to 115200: 115200 passes true, 230400 passes false.
    if (link.SetInstrumentBaudRate(highBaud, highBaud <= kHighestRestartBaud))
        return 1;
    link.SetBaudRate(configBaud);
    link.SetNominalBaudRate(configBaud);
    return 0;
}

int RestoreConfigurationRate(CPdComm& link, std::uint32_t configBaud) {
    return link.SetInstrumentBaudRate(configBaud, true);
}

int EraseRecorder(CPdComm& link, CUiHost& host, const std::function<bool()>& connectForCommand,
                  const std::function<void()>& disconnect) {
    if (!host.AskYesNo("Are you sure you want to erase the recorder?"))
        return 0;
    // A declined question or a failed connection returns before anything needs disconnecting.
    if (!connectForCommand())
        return 0;
    CUiHost::WaitCursor cursor(host);
    if (link.Format()) {
        // After a successful format the hardware configuration is reread while the link is still
        // connected; both outcomes then disconnect.
        link.ReadProdConfig();
        disconnect();
        host.Message("Recorder erased.");
        return 1;
    }
    disconnect();
    host.Message("Unable to erase recorder!", UiIcon::Warning);
    return 0;
}

} // namespace rd
