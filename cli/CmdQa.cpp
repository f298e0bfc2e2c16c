// riverdesk-cli qa: quality checks of recorded data files, each with a
// pass/warn/fail flag and the figure behind it. No instrument is needed.
//
// Exit status: 0 every file read and no check failed; 1 a file could not be
// read or a check failed (warnings do not change the status); 2 a bad option.

#include "Cli.h"
#include "CliTime.h"

#include "data/QualityReport.h"

#include <ostream>

namespace cli {
namespace {

Json ReportJson(const QaFileReport& report) {
    Json object = Json::MakeObject();
    object.Set("file", report.path);
    object.Set("ok", report.ok);
    object.Set("error", report.ok ? Json() : Json(WithLineBreaks(report.error)));
    object.Set("measurements", report.measurements);
    object.Set("first", report.first ? IsoTimeJson(*report.first) : Json());
    object.Set("last", report.last ? IsoTimeJson(*report.last) : Json());
    Json checks = Json::MakeArray();
    for (const auto& check : report.checks) {
        Json item = Json::MakeObject();
        item.Set("check", check.name);
        item.Set("flag", QaFlagName(check.flag));
        item.Set("figure", check.figure);
        checks.Push(item);
    }
    object.Set("checks", checks);
    object.Set("worst", QaFlagName(WorstFlag(report)));
    return object;
}

void PrintReport(std::ostream& out, const QaFileReport& report) {
    out << report.path << "\n";
    if (!report.ok) {
        out << "  fail  " << WithLineBreaks(report.error) << "\n";
        return;
    }
    out << "  Measurements: " << report.measurements << ", "
        << (report.first ? IsoTime(*report.first) : "N/A") << " to "
        << (report.last ? IsoTime(*report.last) : "N/A") << "\n";
    for (const auto& check : report.checks) {
        std::string name = check.name;
        name.resize(std::max<std::size_t>(name.size(), 28), ' ');
        out << "  " << QaFlagName(check.flag) << "  " << name << check.figure << "\n";
    }
}

} // namespace

std::vector<OptionSpec> QaOptions() {
    return {};
}

int QaRun(CliContext& ctx, const Args& args) {
    const auto& inputs = args.Positional();
    if (inputs.empty())
        return UsageError(ctx, "qa needs at least one data file");
    bool anyFailed = false;
    Json json = Json::MakeArray();
    for (const auto& input : inputs) {
        const QaFileReport report = QualityReportOfFile(input);
        anyFailed = anyFailed || WorstFlag(report) == QaFlag::Fail;
        if (ctx.options.json)
            json.Push(ReportJson(report));
        else
            PrintReport(ctx.out, report);
    }
    if (ctx.options.json)
        ctx.out << json.Dump() << "\n";
    return anyFailed ? kExitFailed : kExitOk;
}

} // namespace cli
