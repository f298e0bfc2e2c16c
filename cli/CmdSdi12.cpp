// sdi12 --address C [--rs485] [--dep FILE] [--name NAME] [--save-dep FILE]:
// starts the instrument as an SDI-12 sensor with the address, as "Start
// SDI-12 Mode" does, and prints the deployment summary and the log file.

#include "DeployOptions.h"
#include "DocSession.h"
#include "app/CDeployDoc.h"

#include <cctype>

namespace cli {

std::vector<OptionSpec> Sdi12Options() {
    auto options = DeployPlanOptions();
    options.push_back({"address", 0, true, false, "C", "SDI-12 address: one of 0-9, a-z, A-Z"});
    options.push_back({"rs485", 0, false, false, "", "SDI-12 over RS-485"});
    return options;
}

int Sdi12Run(CliContext& ctx, const Args& args) {
    DeployPlanChoice plan;
    if (const int status = ParseDeployPlanOptions(ctx, args, false, plan); status != kExitOk)
        return status;
    const std::string address = args.Value("address").value_or("");
    // An SDI-12 address is one printable character of the bus's set; anything
    // else would leave the instrument unreachable on its bus.
    if (address.size() != 1 || !std::isalnum(static_cast<unsigned char>(address[0])))
        return UsageError(ctx, "--address needs one SDI-12 address character (0-9, a-z, A-Z)");

    DocSession session(ctx);
    if (const int status = session.Open(); status != kExitOk)
        return status;
    CDeployDoc& doc = session.Doc();
    if (!ApplyDeployPlanChoice(doc, session.Host(), plan))
        return kExitFailed;
    session.Host().PresetSdi12({address[0], args.Has("rs485")});

    doc.StartSdi12Deployment();
    PrintDeploymentOutcome(ctx, doc, "sdi12");
    return doc.LastOutcome().succeeded ? kExitOk : kExitFailed;
}

} // namespace cli
