/*
 * Turns the deployment commands' plan options into a DeployPlanChoice, then applies that choice to
 * a document. ParseDeployPlanOptions checks the arguments before any port is opened.
 * ApplyDeployPlanChoice runs once the document exists: it loads the plan, overrides the name and
 * prepares the console host's answers for the save question. Parse fills the choice that Apply
 * later reads.
 */
#include "DeployOptions.h"

#include "DocSession.h"
#include "app/CDeployDoc.h"
#include "app/DeploymentSummary.h"

namespace cli {

std::vector<OptionSpec> DeployPlanOptions() {
    return {
        {"dep", 0, true, false, "FILE", "deployment file with the plan"},
        {"name", 0, true, false, "NAME", "deployment name (at most 6 characters)"},
        {"save-dep", 0, true, false, "FILE", "save the plan as this deployment file first"},
    };
}

int ParseDeployPlanOptions(CliContext& ctx, const Args& args, bool depRequired,
                           DeployPlanChoice& choice) {
    if (!args.Positional().empty())
        return UsageError(ctx, "unexpected argument '" + args.Positional().front() + "'");
    choice.depFile = args.Value("dep").value_or("");
    if (depRequired && choice.depFile.empty())
        return UsageError(ctx, "give the plan with --dep FILE");
    choice.saveDep = args.Value("save-dep").value_or("");
    // value_or("") turns an absent --save-dep and an empty one into the same empty string, so Has
    // is what separates them.
    if (args.Has("save-dep") && choice.saveDep.empty())
        return UsageError(ctx, "--save-dep needs a file name");
    if (const auto name = args.Value("name")) {
        if (const std::string problem = rd::DeploymentNameProblem(*name); !problem.empty())
            return UsageError(ctx, WithLineBreaks(problem));
        // The dialog's field takes no more; a longer name is refused rather
        // than cut behind the user's back.
        if (name->size() > rd::kDeploymentNameChars)
            return UsageError(ctx, "--name holds at most 6 characters");
        choice.name = *name;
    }
    return kExitOk;
}

bool ApplyDeployPlanChoice(CDeployDoc& doc, ConsoleHost& host, const DeployPlanChoice& choice) {
    // A failed load stops here before the name is applied, and LoadPlan has already printed why.
    if (!choice.depFile.empty() && !LoadPlan(doc, choice.depFile))
        return false;
    if (choice.name)
        doc.Plan().deploymentName = *choice.name;
    // The save question is always preset here, Yes only when --save-dep named a file, so neither
    // --yes nor the terminal decides it. The file name is preset as well, so the save dialog that
    // follows takes it.
    host.PresetAnswer(rd::kSaveDeploymentQuestionText, !choice.saveDep.empty());
    if (!choice.saveDep.empty())
        host.PresetSaveFile(choice.saveDep);
    return true;
}

} // namespace cli
