// configure --dep FILE: writes a deployment plan into the instrument without
// starting it, as the planning sheet's "Update" does: connect, prepare, write
// the configuration with the discharge block, "The instrument was
// successfully configured.". The instrument is left in command mode.

#include "DocSession.h"
#include "Report.h"
#include "app/CDeployDoc.h"

namespace cli {

std::vector<OptionSpec> ConfigureOptions() {
    return {{"dep", 0, true, false, "FILE", "deployment file with the plan to write"}};
}

int ConfigureRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "unexpected argument '" + args.Positional().front() + "'");
    const std::string depPath = args.Value("dep").value_or("");
    if (depPath.empty())
        return UsageError(ctx, "give the plan with --dep FILE");

    DocSession session(ctx);
    if (const int status = session.Open(); status != kExitOk)
        return status;
    CDeployDoc& doc = session.Doc();
    if (!LoadPlan(doc, depPath))
        return kExitFailed; // the document has said why
    // The sheet shows a plan's validation message while it is edited; here
    // nobody would see it, so an invalid plan is not written.
    doc.Plan().Recompute();
    if (!doc.Plan().IsValid())
        return Fail(ctx, doc.Plan().validationMessage);

    const bool configured = doc.UpdateInstrumentConfiguration() != 0;
    const CPdConf& conf = doc.Link().Conf();
    doc.DisconnectInstrument();

    Report report;
    report.Field("configured", "Configured", configured, configured ? "yes" : "no");
    report.Field("dep", "Deployment file", depPath, depPath);
    if (configured) {
        report.Field("instrument", "Instrument ID", conf.GetSerialNumber(), conf.GetSerialNumber());
        const int interval = conf.GetMeasurementIntervalSeconds();
        report.Field("measurement_interval_s", "Measurement interval (s)", interval,
                     std::to_string(interval));
        const int averaging = conf.GetAveragingIntervalSeconds();
        report.Field("averaging_interval_s", "Averaging interval (s)", averaging,
                     std::to_string(averaging));
        const int cells = conf.GetCellCount();
        report.Field("cells", "Number of cells", cells, std::to_string(cells));
        report.Field("discharge", "Discharge measurement", conf.GetDischargeEnabled(),
                     conf.GetDischargeEnabled() ? "on" : "off");
    }
    if (ctx.options.json)
        ctx.out << report.ToJson().Dump() << "\n";
    else if (configured)
        ctx.out << report.Text();
    return configured ? kExitOk : kExitFailed;
}

} // namespace cli
