// firmware FILE [--no-read-back]: the firmware upgrade through the boot
// loader at --high-baud (at most 115200), after the warning (--yes answers).

#include "DocSession.h"
#include "app/CDeployDoc.h"

namespace cli {

std::vector<OptionSpec> FirmwareOptions() {
    return {{"no-read-back", 0, false, false, "",
             "when the boot loader reports no CRC, do not read the image back to check it"}};
}

int FirmwareRun(CliContext& ctx, const Args& args) {
    if (args.Positional().size() != 1)
        return UsageError(ctx, "firmware needs one image file (.bin)");
    const std::string& path = args.Positional().front();
    DocSession session(ctx);
    if (const int status = session.Open(); status != kExitOk)
        return status;
    CDeployDoc& doc = session.Doc();
    const bool readBack = !args.Has("no-read-back");
    const int upgraded = doc.FirmwareUpgrade(path, readBack);
    const int verification = doc.Link().UpgradeVerification();
    static constexpr const char* kVerification[] = {"none", "crc", "read-back"};
    if (ctx.options.json) {
        Json json = Json::MakeObject();
        json.Set("upgraded", upgraded != 0);
        json.Set("cancelled", doc.MaintenanceCancelled());
        json.Set("verification",
                 upgraded ? Json(kVerification[std::clamp(verification, 0, 2)]) : Json());
        const std::string& message = doc.Link().LastMessage();
        json.Set("error", upgraded || message.empty() ? Json() : Json(WithLineBreaks(message)));
        ctx.out << json.Dump() << "\n";
    } else if (upgraded) {
        ctx.out << "Successful firmware upgrade!\n";
    }
    // The failure was shown by the upgrade itself (with its advice).
    return upgraded ? kExitOk : kExitFailed;
}

} // namespace cli
