// head FILE: a probe file (.pro, 222 or 224 bytes) becomes the instrument's
// head configuration and the recorder is formatted (asks first).
// head --save FILE: the instrument's head configuration record to a file.

#include "Connection.h"
#include "DocSession.h"
#include "app/CDeployDoc.h"
#include "link/CPdComm.h"

#include <fstream>

namespace cli {

// A single option. With it, the command writes the instrument's record to a file instead of
// loading a probe file.
std::vector<OptionSpec> HeadOptions() {
    return {{"save", 0, true, false, "FILE",
             "write the instrument's head configuration (224 bytes) to FILE instead"}};
}

namespace {

// Reads the head configuration from the instrument and writes the record from FinaliseHeadConfig
// as raw bytes, truncating any existing file. No overwrite question is asked.
int SaveHead(CliContext& ctx, const std::string& path) {
    Connection connection(ctx);
    if (const int status = connection.Open(); status != kExitOk)
        return status;
    CPdComm& link = connection.Link();
    if (!link.ReadHeadConfig(true))
        return connection.FailWithLinkMessage("Unable read instrument configuration!");
    const auto record = link.Conf().FinaliseHeadConfig();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(record.data()),
               static_cast<std::streamsize>(record.size()));
    file.close();
    // Tested after close: a failed open, write or close each leave the stream failed, so any of
    // them gives this message.
    if (!file)
        return Fail(ctx, "Unable to write file.\r" + path);
    if (ctx.options.json) {
        Json json = Json::MakeObject();
        json.Set("saved", path);
        // Reports the size of the record actually written.
        json.Set("bytes", static_cast<long long>(record.size()));
        ctx.out << json.Dump() << "\n";
    } else {
        ctx.out << "Head configuration saved to " << path << " (" << record.size() << " bytes)\n";
    }
    return kExitOk;
}

} // namespace

// --save takes precedence and allows no positional file. Without it, exactly one probe file is
// required.
int HeadRun(CliContext& ctx, const Args& args) {
    if (const auto save = args.Value("save")) {
        if (!args.Positional().empty())
            return UsageError(ctx, "head --save FILE takes no other file");
        return SaveHead(ctx, *save);
    }
    if (args.Positional().size() != 1)
        return UsageError(ctx, "head needs one probe file (.pro)");
    DocSession session(ctx);
    if (const int status = session.Open(); status != kExitOk)
        return status;
    CDeployDoc& doc = session.Doc();
    // "Head configuration succeeded!" and failures are shown by the procedure.
    const int loaded = doc.LoadSensorHead(args.Positional().front());
    // Only JSON mode prints anything here. "error" is null on success or when the link left no
    // message.
    if (ctx.options.json) {
        Json json = Json::MakeObject();
        json.Set("loaded", loaded != 0);
        json.Set("cancelled", doc.MaintenanceCancelled());
        const std::string& message = doc.Link().LastMessage();
        json.Set("error", loaded || message.empty() ? Json() : Json(WithLineBreaks(message)));
        ctx.out << json.Dump() << "\n";
    }
    // The exit status follows LoadSensorHead's result; cancellation also ends as a failure.
    return loaded ? kExitOk : kExitFailed;
}

} // namespace cli
