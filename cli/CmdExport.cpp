// riverdesk-cli export: recorded data files to CSV or NetCDF-4 (CF-1.8), one
// output per input named after it, beside it or in --folder. An existing
// output is kept unless --yes is given; a damaged file is exported as far as
// the reader can salvage it and the salvage figures are reported.
//
// Exit status: 0 every file exported; 1 any file failed (the others are still
// exported); 2 a bad option.

#include "Cli.h"
#include "CliTime.h"

#include "data/Export.h"

#include <filesystem>
#include <ostream>

namespace cli {
namespace {

Json TimeJson(const PdTime& time) {
    return time ? IsoTimeJson(*time) : Json();
}

Json OutcomeJson(const ExportOutcome& outcome) {
    Json object = Json::MakeObject();
    object.Set("input", outcome.inputPath);
    object.Set("output", outcome.ok ? Json(outcome.outputPath) : Json());
    object.Set("first", TimeJson(outcome.first));
    object.Set("last", TimeJson(outcome.last));
    object.Set("measurements", outcome.measurements);
    object.Set("checksum_errors", outcome.checksumErrors);
    object.Set("skipped_bytes", outcome.salvage.skippedBytes);
    object.Set("resyncs", outcome.salvage.resyncs);
    object.Set("ok", outcome.ok);
    object.Set("error", outcome.ok ? Json() : Json(WithLineBreaks(outcome.error)));
    return object;
}

void PrintOutcome(std::ostream& out, const ExportOutcome& outcome) {
    out << outcome.inputPath << (outcome.ok ? "" : " (failed)") << "\n";
    if (!outcome.ok)
        return;
    out << "  Output           : " << outcome.outputPath << "\n";
    out << "  Measurements     : " << outcome.measurements << "\n";
    out << "  Checksum errors  : " << outcome.checksumErrors << "\n";
    out << "  Skipped bytes    : " << outcome.salvage.skippedBytes << "\n";
    out << "  Resyncs          : " << outcome.salvage.resyncs << "\n";
    out << "  First            : " << (outcome.first ? IsoTime(*outcome.first) : "N/A") << "\n";
    out << "  Last             : " << (outcome.last ? IsoTime(*outcome.last) : "N/A") << "\n";
}

} // namespace

std::vector<OptionSpec> ExportOptions() {
    return {
        {"format", 0, true, false, "csv|netcdf", "output format (required)"},
        {"folder", 0, true, false, "DIR", "save in this folder (default: beside each file)"},
        {"no-checksum", 0, false, false, "", "accept records whose checksum does not match"},
    };
}

int ExportRun(CliContext& ctx, const Args& args) {
    const auto& inputs = args.Positional();
    if (inputs.empty())
        return UsageError(ctx, "export needs at least one data file");
    const std::string format = args.Value("format").value_or("");
    if (format != "csv" && format != "netcdf")
        return UsageError(ctx, "--format takes csv or netcdf");
    const std::string folder = args.Value("folder").value_or("");
    if (!folder.empty() && !std::filesystem::is_directory(folder))
        return UsageError(ctx, "--folder '" + folder + "' is not a folder");

    bool allOk = true;
    Json json = Json::MakeArray();
    for (const auto& input : inputs) {
        ExportRequest request;
        request.inputPath = input;
        request.folder = folder;
        request.format = format == "csv" ? ExportFormat::Csv : ExportFormat::NetCdf;
        request.replaceExisting = ctx.options.yes;
        request.verifyChecksums = !args.Has("no-checksum");
        const ExportOutcome outcome = ExportRecordedFile(request);
        allOk = allOk && outcome.ok;
        if (!outcome.ok)
            ctx.err << WithLineBreaks(outcome.error) << "\n";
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
