#pragma once

// Recorder data retrieval without a window: the file list and space figures
// the retrieval dialog shows, the download of one file (whole or in parts)
// with its result messages, the raw memory dump and the recorder erase. The
// retrieval dialog, the document and the command line call these and drive
// the user through CUiHost; nothing here draws anything.
//
// The instrument is connected and in command mode before any of these run;
// the caller raises and restores the line rate around them.

#include "platform/CalendarTime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CPdComm;
class CUiHost;

namespace rd {

// One row of the file list.
struct RecorderFileRow {
    int entryIndex = 0; // FAT entry 0..30
    std::string name;   // display name, e.g. "SITE01"
    std::uint32_t sizeBytes = 0;
    bool firstRecordFound = false;
    CalendarTime firstRecordTime{};
    std::string timeText; // locale rendering, or "not found"
    std::string comment;
};

// Used, free and capacity in bytes; free is negative when it could not be read.
struct RecorderSpace {
    std::int64_t capacityBytes = 0;
    std::int64_t freeBytes = -1;
    bool Known() const { return freeBytes >= 0; }
    std::int64_t UsedBytes() const { return capacityBytes - freeBytes; }
};
// "%ld" of the bytes, or "?" when unknown.
std::string SpaceBytesText(std::int64_t bytes, bool known);
// "%.2lf" of bytes / 1048576, or "?" when unknown.
std::string SpaceMegabytesText(std::int64_t bytes, bool known);

struct RecorderFileList {
    bool ok = false;                   // false: no files, or the FAT could not be read
    int fileCount = 0;                 // what BuildFileList found; -1: the FAT could not be read
    std::vector<RecorderFileRow> rows; // the highest entry first
    RecorderSpace space;
};

// Reads the list as the retrieval dialog does at its start: file table,
// configurations, first-record times and space. Shows "Instrument not
// connected!", "No files on recorder!" or "Error reading recorder FAT!".
RecorderFileList FillFileList(CPdComm& link, CUiHost& host);

// The options of a download, as the dialog keeps them.
struct RetrievalOptions {
    bool splitFile = false;
    double maxSizeMb = 1.0; // one part; used only with splitFile
    bool includeHeader = false;
    bool crcCheck = true;
};

// The row's name with \ / : * ? " < > | replaced by "_", then ".qrv".
std::string DefaultDownloadName(const std::string& rowName);
// Requested part size in bytes: maxSizeMb x 1048576, fraction dropped.
std::uint64_t RequestedPartBytes(double maxSizeMb);
// "Data saved in file:\r<path>" or, for several parts,
// "Data saved in files:\r<first part> ...\r<last part>".
std::string DownloadSavedText(const std::string& path, bool split, int parts);
// "<path>\rRead data failed.\rRead errors: %d, CRC errors: %d" and the advice.
std::string DownloadFailedText(const std::string& path, int readErrors, int crcErrors);

// The save dialog of a download or dump.
inline constexpr const char* kQrvFilter = "QRV Files (*.qrv) | *.qrv; | Data Files (*.qrv;*:trn) | "
                                          "*.qrv;*.trn; | All Files (*.*) | *.*; ||";

struct DownloadOutcome {
    int result = 0; // parts written; 0 nothing (declined, no selection); -1 failed
    std::string path;
    bool cancelled = false;
};
// Downloads one row: asks for the file name (proposing the default name),
// wakes the instrument and runs the download; reports the result.
DownloadOutcome RetrieveFile(CPdComm& link, CUiHost& host, const RecorderFileRow& row,
                             const RetrievalOptions& options);

// The dump options of the dialog.
struct DumpOptions {
    bool all = false;
    bool includeFat = false;
    double amountKb = 100.0;
    double offsetKb = 0.0;
};
// Checking "All": offset 0, FAT included, the whole recorder.
void SelectWholeRecorder(DumpOptions& options, std::uint64_t recorderBytes);

// The bytes before the data of a dump without the FAT.
inline constexpr std::uint32_t kDumpFatAreaBytes = 0x2A00; // 10752

struct DumpRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};
// start = base + offset KB (even, at most the recorder size); end = start +
// amount KB, at most the recorder size, down to a multiple of 1024.
DumpRange ComputeDumpRange(const DumpOptions& options, std::uint64_t recorderBytes);

inline constexpr std::uint32_t kDumpBlockBytes = 8192;

// Reads the range into a new file at path (replacing an old one); an empty
// range reads nothing and fails. Nonzero on success.
int DumpRangeToFile(CPdComm& link, const DumpRange& range, const std::string& path);

// Dumps the range into a file the user names ("Dump.qrv" proposed).
// Returns nonzero on success.
int DumpMemory(CPdComm& link, CUiHost& host, const DumpOptions& options,
               std::string* pathOut = nullptr);

// Moves the instrument and the PC line to the recorder rate for a transfer
// (with the restart probe for rates up to 115200). When that fails the PC
// side returns to the configuration rate. Nonzero on success.
int RaiseRetrievalRate(CPdComm& link, std::uint32_t highBaud, std::uint32_t configBaud);
// Back to the configuration rate after the transfer.
int RestoreConfigurationRate(CPdComm& link, std::uint32_t configBaud);

// "Erase Recorder...": asks, connects with connectForCommand, formats,
// rereads the hardware configuration, disconnects and reports. Returns
// nonzero when the recorder was erased.
int EraseRecorder(CPdComm& link, CUiHost& host, const std::function<bool()>& connectForCommand,
                  const std::function<void()>& disconnect);

} // namespace rd
