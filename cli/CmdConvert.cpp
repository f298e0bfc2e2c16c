// riverdesk-cli convert: converts recorded data files to ASCII files as the
// "Data Conversion" dialog does: outputs beside the first file (or in
// --folder) named prefix + input name + postfix, all outputs unless --outputs
// says otherwise, a time window only for a single file. No instrument is
// needed.
//
// Exit status: 0 every file converted; 1 any file could not be read, is no
// data file, or an output could not be written (the other files are still
// converted); 2 a bad option, or two inputs whose outputs would have the same
// names (nothing is converted then).

#include "Cli.h"
#include "CliTime.h"

#include "data/ConversionBatch.h"

#include <filesystem>
#include <ostream>
#include <sstream>

namespace cli {
namespace {

// Links an --outputs name to its output selection bit.
struct OutputName {
    const char* name;
    unsigned bits;
};

const OutputName kOutputNames[] = {
    {"hdr", rd::kOutputHeader},
    {"dat", rd::kOutputVelocity},
    {"sen", rd::kOutputSensors},
    {"ra", rd::kOutputRange},
};

// "hdr,dat" to output selection bits; false on an unknown name.
bool ParseOutputs(const std::string& list, unsigned& selection, std::string& bad) {
    // Each known name ORs in its bit, so a repeat such as "dat,dat" does no harm. An empty item,
    // as in ",hdr", counts as unknown and leaves bad empty. The caller then prints the message
    // without the quoted name.
    selection = 0;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        bool known = false;
        for (const auto& output : kOutputNames)
            if (item == output.name) {
                selection |= output.bits;
                known = true;
            }
        if (!known) {
            bad = item;
            return false;
        }
    }
    // If no name was read at all, the selection stays 0 and the list is rejected.
    return selection != 0;
}

Json TimeJson(const PdTime& time) {
    // A missing time becomes JSON null here, and "N/A" in the text below.
    return time ? IsoTimeJson(*time) : Json();
}
std::string TimeText(const PdTime& time) {
    return time ? IsoTime(*time) : "N/A";
}

Json OutcomeJson(const rd::ConversionOutcome& outcome) {
    Json outputs = Json::MakeArray();
    for (const auto& path : outcome.outputs)
        outputs.Push(path);
    Json object = Json::MakeObject();
    object.Set("input", outcome.inputPath);
    object.Set("header", outcome.headerPath);
    object.Set("outputs", outputs);
    object.Set("first", TimeJson(outcome.first));
    object.Set("last", TimeJson(outcome.last));
    object.Set("measurements", outcome.measurements);
    object.Set("checksum_errors", outcome.checksumErrors);
    object.Set("skipped_bytes", outcome.salvage.skippedBytes);
    object.Set("resyncs", outcome.salvage.resyncs);
    Json offsets = Json::MakeArray();
    for (const auto offset : outcome.salvage.damageOffsets)
        offsets.Push(offset);
    object.Set("damage_offsets", offsets);
    object.Set("ok", outcome.ok);
    // error is null for a file that converted.
    object.Set("error", outcome.ok ? Json() : Json(outcome.error));
    return object;
}

void PrintOutcome(std::ostream& out, const rd::ConversionOutcome& outcome) {
    out << outcome.inputPath << (outcome.ok ? "" : " (failed)") << "\n";
    // A failed file with no outputs prints only its name line.
    if (!outcome.ok && outcome.outputs.empty())
        return;
    out << "  Header           : " << outcome.headerPath << "\n";
    out << "  Measurements     : " << outcome.measurements << "\n";
    out << "  Checksum errors  : " << outcome.checksumErrors << "\n";
    out << "  Skipped bytes    : " << outcome.salvage.skippedBytes << "\n";
    out << "  Resyncs          : " << outcome.salvage.resyncs;
    if (!outcome.salvage.damageOffsets.empty()) {
        out << " (at";
        for (const auto offset : outcome.salvage.damageOffsets)
            out << " " << offset;
        // There can be fewer recorded damage offsets than resyncs. With 5 resyncs and 3 offsets,
        // this prints "(at a b c ...)".
        out << (static_cast<std::size_t>(outcome.salvage.resyncs) >
                        outcome.salvage.damageOffsets.size()
                    ? " ...)"
                    : ")");
    }
    out << "\n";
    out << "  First converted  : " << TimeText(outcome.first) << "\n";
    out << "  Last converted   : " << TimeText(outcome.last) << "\n";
    out << "  Files written    :";
    for (const auto& path : outcome.outputs)
        out << " " << rd::FileNameOf(path);
    out << "\n";
}

// One bar per input file on stderr, redrawn when the percentage changes.
class ProgressBar {
public:
    explicit ProgressBar(std::ostream& err) : m_err(err) {}
    ~ProgressBar() { Finish(); }

    void Update(const std::string& input, std::uint64_t position, std::uint64_t length) {
        // A new input ends the previous file's bar line before drawing its own.
        if (input != m_input) {
            Finish();
            m_input = input;
            m_percent = -1;
        }
        // An empty file counts as done. For position 50 of 200, percent is 25 and filled is
        // 25*30/100 = 7 marks.
        const int percent = length == 0 ? 100 : static_cast<int>(position * 100 / length);
        // Redraws only when the whole percentage changes, which keeps stderr writes to at most
        // about 101 per file.
        if (percent == m_percent)
            return;
        m_percent = percent;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        // The leading \r draws over the same terminal line.
        m_err << "\r" << rd::FileNameOf(input) << " [" << std::string(filled, '#')
              << std::string(kWidth - filled, ' ') << "] " << percent << "%" << std::flush;
        m_open = true;
    }

    // Ends the line only when a bar has been drawn, so calling it again, or from the destructor,
    // prints nothing more.
    void Finish() {
        if (m_open)
            m_err << "\n" << std::flush;
        m_open = false;
    }

private:
    std::ostream& m_err;
    std::string m_input;
    int m_percent = -1;
    bool m_open = false;
};

std::string FullPath(const std::string& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    // If the path cannot be made absolute, it is used as given.
    return error ? path : absolute.lexically_normal().string();
}

} // namespace

std::vector<OptionSpec> ConvertOptions() {
    return {
        {"folder", 0, true, false, "DIR", "save in this folder (default: the first file's folder)"},
        {"prefix", 0, true, false, "P", "put P in front of each output file name"},
        {"postfix", 0, true, false, "S", "put S after each output file name, before the extension"},
        {"outputs", 0, true, false, "LIST", "comma list of hdr,dat,sen,ra (default all)"},
        {"from", 0, true, false, "TIME", "convert from this local time (one file only, with --to)"},
        {"to", 0, true, false, "TIME",
         "convert up to this local time (one file only, with --from)"},
        {"no-checksum", 0, false, false, "", "accept records whose checksum does not match"},
    };
}

int ConvertRun(CliContext& ctx, const Args& args) {
    const auto& inputs = args.Positional();
    if (inputs.empty())
        return UsageError(ctx, "convert needs at least one data file");

    unsigned selection = rd::kOutputAll;
    if (const auto list = args.Value("outputs")) {
        std::string bad;
        if (!ParseOutputs(*list, selection, bad))
            return UsageError(ctx, "--outputs takes a comma list of hdr,dat,sen,ra" +
                                       (bad.empty() ? std::string() : ", not '" + bad + "'"));
    }

    PdTime from, to;
    // Giving only one of --from and --to is an error, so the window always has both ends.
    if (args.Has("from") != args.Has("to"))
        return UsageError(ctx, "--from and --to go together");
    if (args.Has("from")) {
        if (inputs.size() != 1)
            return UsageError(ctx, "--from and --to apply to a single data file only");
        from = ParseIsoTime(args.Value("from").value_or(""));
        to = ParseIsoTime(args.Value("to").value_or(""));
        if (!from || !to)
            return UsageError(ctx, "--from and --to need local times as YYYY-MM-DDTHH:MM:SS");
        // An empty window would convert nothing and still look like success.
        if (rd::ToDayCount(*from) > rd::ToDayCount(*to))
            return UsageError(ctx, "--from " + *args.Value("from") + " is later than --to " +
                                       *args.Value("to"));
    }

    rd::ConversionBatch batch;
    batch.checksumControl = !args.Has("no-checksum");
    batch.prefix = args.Value("prefix").value_or("");
    batch.postfix = args.Value("postfix").value_or("");
    batch.folder = args.Value("folder").value_or("");
    // The folder is checked before any file is added or converted.
    if (!batch.folder.empty() && !std::filesystem::is_directory(batch.folder))
        return UsageError(ctx, "--folder '" + batch.folder + "' is not a folder");

    // Files are listed quietly; their messages come when they are converted.
    std::vector<std::size_t> rows;
    for (const auto& input : inputs) {
        // A negative row is left out. A row equal to the one just added is not added twice; only
        // neighbouring duplicates are caught.
        const int row = batch.AddFile(FullPath(input));
        if (row >= 0 && (rows.empty() || rows.back() != static_cast<std::size_t>(row)))
            rows.push_back(static_cast<std::size_t>(row));
    }

    // Inputs of one base name would overwrite each other's outputs.
    if (const std::string clash = batch.SharedOutputsText(rows); !clash.empty())
        return UsageError(ctx, WithLineBreaks(clash));

    // Conversion messages go to stderr as they occur, so stdout holds only the results.
    batch.SetMessageSink(
        [&ctx](const std::string& text) { ctx.err << WithLineBreaks(text) << "\n"; });
    ProgressBar bar(ctx.err);
    // Without a terminal, or with --quiet, no bar is ever drawn, and Finish writes nothing.
    if (ctx.stderrIsTerminal && !ctx.options.quiet)
        batch.SetProgressSink(
            [&bar](const std::string& input, std::uint64_t position, std::uint64_t length) {
                bar.Update(input, position, length);
            });
    const auto outcomes = batch.Convert(rows, selection, from, to);
    // Ends the last bar line before the results are printed.
    bar.Finish();

    bool allOk = true;
    Json json = Json::MakeArray();
    for (const auto& outcome : outcomes) {
        // A failed file only clears allOk. Every outcome is still reported, and the exit status
        // becomes 1.
        allOk = allOk && outcome.ok;
        if (ctx.options.json)
            json.Push(OutcomeJson(outcome));
        else
            PrintOutcome(ctx.out, outcome);
    }
    if (ctx.options.json)
        ctx.out << json.Dump() << "\n";
    return allOk ? kExitOk : kExitFailed;
}

} // namespace cli
