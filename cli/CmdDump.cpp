// dump -o FILE [--offset KB] [--amount KB] [--include-fat] [--all]: a raw
// range of recorder memory, as the retrieval dialog's dump, at the recorder
// rate.

#include "Connection.h"
#include "Interrupt.h"
#include "app/RecorderRetrieval.h"
#include "link/CPdComm.h"
#include "platform/PartialFile.h"

#include <filesystem>

namespace cli {

namespace {

// An absent option succeeds and leaves the value as DumpOptions set it. A given value must parse
// and lie within 0..4194304 KB, which is 4 GiB.
bool ParseKb(const std::optional<std::string>& text, double& value) {
    if (!text)
        return true;
    return ParseDouble(*text, value) && value >= 0.0 && value <= 4194304.0;
}

} // namespace

std::vector<OptionSpec> DumpOptions() {
    return {
        {"output", 'o', true, false, "FILE", "file to write"},
        {"offset", 0, true, false, "KB", "start after the FAT area (or from 0 with --include-fat)"},
        {"amount", 0, true, false, "KB", "length of the dump (default 100)"},
        {"include-fat", 0, false, false, "", "count the offset from address 0"},
        {"all", 0, false, false, "", "the whole recorder"},
    };
}

int DumpRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "dump takes no arguments besides its options");
    const std::string path = args.Value("output").value_or("");
    if (path.empty())
        return UsageError(ctx, "dump needs -o FILE");
    rd::DumpOptions options;
    options.includeFat = args.Has("include-fat");
    if (!ParseKb(args.Value("offset"), options.offsetKb) ||
        !ParseKb(args.Value("amount"), options.amountKb))
        return UsageError(ctx, "--offset and --amount need a number of KB (0 or more)");
    // The test uses Has, so --all together with any --offset, --amount or --include-fat is
    // refused, whatever their values.
    if (args.Has("all") && (args.Has("offset") || args.Has("amount") || options.includeFat))
        return UsageError(ctx, "--all dumps the whole recorder: leave out --offset, --amount and "
                               "--include-fat");

    Connection connection(ctx);
    if (const int status = connection.Open(); status != kExitOk)
        return status;
    CPdComm& link = connection.Link();
    ConsoleHost& host = connection.Host();
    // --all sets the options from the recorder size before the range is computed, so
    // ComputeDumpRange sees the whole recorder.
    if (args.Has("all"))
        rd::SelectWholeRecorder(options, link.RecorderBytes());
    const rd::DumpRange range = rd::ComputeDumpRange(options, link.RecorderBytes());
    // An empty or inverted range, such as an offset past the recorder's end, fails before any
    // overwrite question or rate change.
    if (range.end <= range.start)
        return Fail(ctx, "Unable to read data or\rcancelled by user.\r\rThe range lies beyond the "
                         "end of the recorder.");
    if (std::filesystem::exists(path) &&
        !host.AskYesNo(path + " already exists.\rDo you want to replace it?"))
        return kExitFailed;

    // Ctrl+C from here on cancels the transfer (break, configuration rate)
    // rather than ending the program with the instrument at the fast rate.
    InterruptGuard interruptGuard;
    host.PresetAnswer("Are you sure you want to Cancel?", true);
    const std::uint32_t configBaud = link.BaudRate();
    const std::uint32_t highBaud = connection.HighBaudRate();
    const bool changeRate = highBaud != configBaud;
    if (changeRate && !rd::RaiseRetrievalRate(link, highBaud, configBaud))
        return Fail(ctx, "Unable to set baud rate!");
    // A nonzero result from DumpRangeToFile means success. The link message is read before the
    // rate is restored.
    const bool ok = rd::DumpRangeToFile(link, range, path) != 0;
    const std::string failure = link.LastMessage();
    if (changeRate && !rd::RestoreConfigurationRate(link, configBaud))
        host.Message("Unable to set baud rate!");
    if (!ok) {
        // The link message is added only when it is not empty. The .partial path is named only if
        // that file exists.
        const std::string partial = rd::PartialPath(path);
        return Fail(ctx, "Unable to read data or\rcancelled by user." +
                             (failure.empty() ? std::string() : "\r\r" + failure) +
                             (std::filesystem::exists(partial)
                                  ? "\rThe data read so far is in " + partial + "."
                                  : std::string()));
    }

    if (ctx.options.json) {
        Json root = Json::MakeObject();
        root.Set("file", path);
        root.Set("start", static_cast<unsigned long long>(range.start));
        root.Set("end", static_cast<unsigned long long>(range.end));
        // The byte count is end minus start, the same figure the text output prints.
        root.Set("bytes", static_cast<unsigned long long>(range.end - range.start));
        ctx.out << root.Dump() << "\n";
    } else {
        ctx.out << WithLineBreaks("Data saved in file:\r" + path) << "\n"
                << "Addresses " << range.start << " to " << range.end << " ("
                << range.end - range.start << " bytes)\n";
    }
    return kExitOk;
}

} // namespace cli
