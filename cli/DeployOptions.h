#pragma once

// Options the deployment commands share: the plan (--dep), the deployment
// name, and where the plan is saved before the start (--save-dep).

#include "Args.h"
#include "Cli.h"
#include "ConsoleHost.h"

#include <optional>
#include <string>

class CDeployDoc;

namespace cli {

std::vector<OptionSpec> DeployPlanOptions();

struct DeployPlanChoice {
    std::string depFile; // empty: the default plan
    std::optional<std::string> name;
    std::string saveDep; // empty: not saved
};

// Checks the options; kExitOk or a usage error (printed).
int ParseDeployPlanOptions(CliContext& ctx, const Args& args, bool depRequired,
                           DeployPlanChoice& choice);
// Loads the plan and sets the name; answers the save question from
// --save-dep. False (printed) when the plan cannot be used.
bool ApplyDeployPlanChoice(CDeployDoc& doc, ConsoleHost& host, const DeployPlanChoice& choice);

} // namespace cli
