// erase: erases every file on the recorder, after asking (unless --yes).

#include "Connection.h"
#include "app/RecorderRetrieval.h"
#include "link/CPdComm.h"

namespace cli {

std::vector<OptionSpec> EraseOptions() {
    return {};
}

int EraseRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "erase takes no arguments");
    Connection connection(ctx);
    CPdComm& link = connection.Link();
    bool connected = false;
    bool asked = false;
    // The question comes first; the instrument is reached only after a Yes.
    const int erased = rd::EraseRecorder(
        link, connection.Host(),
        [&] {
            asked = true;
            connected = connection.Open() == kExitOk;
            return connected;
        },
        [&] { link.Disconnect(); });
    if (!asked)
        return kExitFailed; // declined
    if (!connected)
        return kExitFailed; // Open printed why
    if (!erased)
        return Fail(ctx,
                    link.LastMessage().empty() ? "Unable to erase recorder!" : link.LastMessage());
    if (ctx.options.json)
        ctx.out << "{\n  \"erased\": true\n}\n";
    return kExitOk;
}

} // namespace cli
