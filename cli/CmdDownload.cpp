// download ENTRY -o FILE [--split MB] [--header-every-part] [--no-crc]: one
// recorder file into a raw data file (or its parts) at the recorder rate,
// then the line goes back to the configuration rate.

#include "Connection.h"
#include "Interrupt.h"
#include "app/RecorderRetrieval.h"
#include "link/CPdComm.h"
#include "platform/PartialFile.h"
#include "platform/TickCount.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace cli {

namespace {

// Returns a lowercased copy of the text. Each char goes through unsigned char first because
// std::tolower takes only values that fit unsigned char (or EOF), and bytes above 127 would
// otherwise arrive negative.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// ENTRY is a FAT index 0..30 or a display name (exact, else in any case).
int FindEntry(CPdComm& link, const std::string& entry) {
    // A number is taken only as an index, never as a name. If the slot is out of range or its
    // display name is empty, the result is -1. For example, "5" gives 5 only when slot 5 has a
    // name.
    long long index = -1;
    if (ParseInt(entry, index))
        return index >= 0 && index <= rd::recorder::kLastFatIndex &&
                       !link.FileOf(static_cast<int>(index)).displayName.empty()
                   ? static_cast<int>(index)
                   : -1;
    // Holds the first case-insensitive match, but an exact match later still wins. With "site01"
    // at 2 and "SITE01" at 7, the ENTRY "SITE01" gives 7.
    int loose = -1;
    for (int i = 0; i <= rd::recorder::kLastFatIndex; ++i) {
        const std::string& name = link.FileOf(i).displayName;
        // An empty display name marks an unused slot, so it is never matched.
        if (name.empty())
            continue;
        if (name == entry)
            return i;
        if (loose < 0 && Lower(name) == Lower(entry))
            loose = i;
    }
    // Gives -1 when neither an exact nor a case-insensitive match was found.
    return loose;
}

// Where the bytes of a cut download are: the .partial of the part that was
// being written when it stopped.
std::string PartialNote(const std::string& path, int parts) {
    // Searches from the last part down, so the highest-numbered part that has a .partial is
    // reported. With parts equal to 1, only the .partial of path itself is checked. The result is
    // empty when none exists, so callers can append it to a message unconditionally.
    for (int k = parts; k >= 1; --k) {
        const std::string target = parts > 1 ? rd::DownloadPartPath(path, k) : path;
        if (std::filesystem::exists(rd::PartialPath(target)))
            return "\rThe data read so far is in " + rd::PartialPath(target) + ".";
    }
    return "";
}

} // namespace

std::vector<OptionSpec> DownloadOptions() {
    return {
        {"output", 'o', true, false, "FILE", "raw data file to write (.qrv)"},
        {"split", 0, true, false, "MB", "cut the download into parts of this size"},
        {"header-every-part", 0, false, false, "", "configuration header in every part"},
        {"no-crc", 0, false, false, "", "transfer without CRC-checked blocks"},
    };
}

// The arguments are checked before the connection opens, so usage errors never reach the
// instrument. The order after that is: read the FAT, find the entry, confirm any overwrite, raise
// the rate, wake, download, restore the rate, report.
int DownloadRun(CliContext& ctx, const Args& args) {
    if (args.Positional().size() != 1)
        return UsageError(ctx, "download needs one ENTRY (FAT index 0..30 or a name such as "
                               "SITE01)");
    const std::string entryText = args.Positional().front();
    const std::string path = args.Value("output").value_or("");
    if (path.empty())
        return UsageError(ctx, "download needs -o FILE");
    rd::RetrievalOptions options;
    options.crcCheck = !args.Has("no-crc");
    options.includeHeader = args.Has("header-every-part");
    // The !(x > 0.0) form also rejects NaN. --header-every-part is refused unless --split is
    // given.
    if (const auto split = args.Value("split")) {
        if (!ParseDouble(*split, options.maxSizeMb) || !(options.maxSizeMb > 0.0) ||
            options.maxSizeMb > 4096.0)
            return UsageError(ctx, "--split needs a part size in MB (above 0, at most 4096)");
        options.splitFile = true;
    } else if (options.includeHeader) {
        return UsageError(ctx, "--header-every-part needs --split MB");
    }

    Connection connection(ctx);
    if (const int status = connection.Open(); status != kExitOk)
        return status;
    CPdComm& link = connection.Link();
    ConsoleHost& host = connection.Host();

    // A negative count means the FAT could not be read. Zero files skips the lookup, so index -1
    // leads to the "No recorder file" message.
    const int files = link.BuildFileList(false, false);
    if (files < 0)
        return connection.FailWithLinkMessage("Error reading recorder FAT!");
    const int index = files == 0 ? -1 : FindEntry(link, entryText);
    if (index < 0)
        return Fail(ctx, "No recorder file " + entryText +
                             ".\rriverdesk-cli list shows the "
                             "files on the recorder.");
    const rd::FatEntry& entry = link.FatEntryOf(index);
    const std::uint32_t fileBytes = rd::RecorderFileBytes(entry, link.RecorderBytes());
    const std::uint32_t partBytes =
        rd::DownloadPartBytes(rd::RequestedPartBytes(options.maxSizeMb));
    // Without --split there is one target, path itself. With it, the part count comes from the
    // file size and the part size.
    const int parts = options.splitFile ? rd::DownloadPartCount(fileBytes, partBytes) : 1;
    // When the download is cut into parts, the overwrite question is about the first part's name,
    // not about path.
    const std::string firstPath = parts > 1 ? rd::DownloadPartPath(path, 1) : path;
    if (std::filesystem::exists(firstPath) &&
        !host.AskYesNo(firstPath + " already exists.\rDo you want to replace it?"))
        return kExitFailed;

    // Ctrl+C from here on cancels the transfer (break, configuration rate)
    // rather than ending the program with the instrument at the fast rate.
    InterruptGuard interruptGuard;
    // Answers the cancel confirmation with Yes in advance, so an interrupt cancels without waiting
    // at a prompt.
    host.PresetAnswer("Are you sure you want to Cancel?", true);
    // The configuration rate is kept so it can be restored afterwards. When the high rate equals
    // it, no rate change is made in either direction.
    const std::uint32_t configBaud = link.BaudRate();
    const std::uint32_t highBaud = connection.HighBaudRate();
    const bool changeRate = highBaud != configBaud;
    if (changeRate && !rd::RaiseRetrievalRate(link, highBaud, configBaud))
        return Fail(ctx, "Unable to set baud rate!");

    // A quiet instrument may have dozed off since the list was read.
    link.SendCommand(true, 0, {CPdComm::kCmdNulWake});
    rd::SleepMs(100);
    link.DrainInput(10);
    const int result = link.DownloadFile(index, options.splitFile, options.includeHeader, partBytes,
                                         path, options.crcCheck);
    // These results are taken before the rate is set back, so the report describes the download
    // rather than the link traffic that follows.
    const int readErrors = link.DownloadReadErrors();
    const int crcErrors = link.DownloadCrcErrors();
    const bool cancelled = link.RetrievalCancelled();
    // The CRC counts as checked only when it was requested and the link reports CRC reads as
    // available (the value 1).
    const bool crcChecked = options.crcCheck && link.CrcReadAvailable() == 1;
    const std::string failure = link.LastMessage();
    // A failure to restore the rate is only shown. The download result alone decides the exit
    // status.
    if (changeRate && !rd::RestoreConfigurationRate(link, configBaud))
        host.Message("Unable to set baud rate!");

    // A negative result means failure or cancellation. Either way, the message names the .partial
    // that holds the bytes read so far, if there is one.
    if (result < 0) {
        const std::string partial = PartialNote(path, options.splitFile ? parts : 1);
        if (cancelled)
            return Fail(ctx, "Data retrieval cancelled by user." + partial);
        return Fail(ctx, rd::DownloadFailedText(path, readErrors, crcErrors) + "\r\r" + failure +
                             partial);
    }
    // A zero result ends with a failed status and no message of its own.
    if (result == 0)
        return kExitFailed;

    // A positive result is the number of files written. With --split and a result of 3, the parts
    // 1 to 3 are listed; a single file is listed as path.
    std::vector<std::string> written;
    if (options.splitFile && result > 1)
        for (int k = 1; k <= result; ++k)
            written.push_back(rd::DownloadPartPath(path, k));
    else
        written.push_back(path);
    if (ctx.options.json) {
        Json root = Json::MakeObject();
        root.Set("entry", index);
        root.Set("name", link.FileOf(index).displayName);
        root.Set("size_bytes", static_cast<unsigned long long>(fileBytes));
        Json paths = Json::MakeArray();
        for (const auto& p : written)
            paths.Push(p);
        root.Set("files", std::move(paths));
        root.Set("crc_checked", crcChecked);
        root.Set("read_errors", readErrors);
        root.Set("crc_errors", crcErrors);
        ctx.out << root.Dump() << "\n";
    } else {
        ctx.out << WithLineBreaks(rd::DownloadSavedText(path, options.splitFile, result)) << "\n";
        ctx.out << fileBytes << " bytes of " << link.FileOf(index).displayName
                << (crcChecked ? ", CRC-checked" : ", not CRC-checked")
                << "; read errors: " << readErrors << ", CRC errors: " << crcErrors << "\n";
    }
    return kExitOk;
}

} // namespace cli
