// modbus --address N [--dep FILE] [--name NAME] [--save-dep FILE]: starts
// the instrument as a Modbus slave with the address, as "Start MODBUS mode"
// does, and prints the deployment summary and the log file.

#include "DeployOptions.h"
#include "DocSession.h"
#include "app/CDeployDoc.h"

namespace cli {

namespace {
// Modbus slave addresses; 0 is the broadcast address and answers nobody.
constexpr long long kFirstModbusAddress = 1;
constexpr long long kLastModbusAddress = 247;
} // namespace

std::vector<OptionSpec> ModbusOptions() {
    auto options = DeployPlanOptions();
    options.push_back({"address", 0, true, false, "N", "MODBUS address (1-247)"});
    return options;
}

int ModbusRun(CliContext& ctx, const Args& args) {
    DeployPlanChoice plan;
    if (const int status = ParseDeployPlanOptions(ctx, args, false, plan); status != kExitOk)
        return status;
    long long address = 0;
    if (!ParseInt(args.Value("address").value_or(""), address) || address < kFirstModbusAddress ||
        address > kLastModbusAddress)
        return UsageError(ctx, "--address needs a MODBUS address from 1 to 247");

    DocSession session(ctx);
    if (const int status = session.Open(); status != kExitOk)
        return status;
    CDeployDoc& doc = session.Doc();
    if (!ApplyDeployPlanChoice(doc, session.Host(), plan))
        return kExitFailed;
    session.Host().PresetModbus(static_cast<int>(address));

    doc.StartModbusDeployment();
    PrintDeploymentOutcome(ctx, doc, "modbus");
    return doc.LastOutcome().succeeded ? kExitOk : kExitFailed;
}

} // namespace cli
