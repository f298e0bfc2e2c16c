// list: the recorder's file table as the retrieval dialog shows it (index,
// display name, size, first-record time, comment) and used / free /
// capacity.

#include "CliTime.h"
#include "Connection.h"
#include "app/RecorderRetrieval.h"
#include "link/CPdComm.h"

#include <cstdio>

namespace cli {

namespace {

Json SpaceJson(std::int64_t bytes, bool known) {
    return known ? Json(static_cast<long long>(bytes)) : Json();
}

std::string SpaceLine(const char* label, std::int64_t bytes, bool known) {
    char text[128];
    std::snprintf(text, sizeof text, "%-12s %12s bytes %10s MB\n", label,
                  rd::SpaceBytesText(bytes, known).c_str(),
                  rd::SpaceMegabytesText(bytes, known).c_str());
    return text;
}

std::string RowLine(const std::string& index, const std::string& name, const std::string& size,
                    const std::string& time, const std::string& comment) {
    char text[512];
    std::snprintf(text, sizeof text, "%5s  %-10s %12s  %-20s %s", index.c_str(), name.c_str(),
                  size.c_str(), time.c_str(), comment.c_str());
    std::string line = text;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "\n";
}

} // namespace

std::vector<OptionSpec> ListOptions() {
    return {};
}

int ListRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "list takes no arguments");
    Connection connection(ctx);
    if (const int status = connection.Open(); status != kExitOk)
        return status;
    CPdComm& link = connection.Link();

    const rd::RecorderFileList list = rd::FillFileList(link, connection.Host());
    if (list.fileCount < 0)
        return connection.FailWithLinkMessage("Error reading recorder FAT!");
    const rd::RecorderSpace& space = list.space;
    const bool known = space.Known();

    if (ctx.options.json) {
        Json files = Json::MakeArray();
        for (const auto& row : list.rows) {
            Json file = Json::MakeObject();
            file.Set("index", row.entryIndex);
            file.Set("name", row.name);
            file.Set("size_bytes", static_cast<unsigned long long>(row.sizeBytes));
            file.Set("first_record",
                     row.firstRecordFound ? IsoTimeJson(row.firstRecordTime) : Json());
            file.Set("wrapped", link.FatEntryOf(row.entryIndex).Wrapped());
            file.Set("comment", row.comment);
            files.Push(std::move(file));
        }
        Json root = Json::MakeObject();
        root.Set("files", std::move(files));
        root.Set("used_bytes", SpaceJson(space.UsedBytes(), known));
        root.Set("free_bytes", SpaceJson(space.freeBytes, known));
        root.Set("capacity_bytes", static_cast<long long>(space.capacityBytes));
        ctx.out << root.Dump() << "\n";
        return kExitOk;
    }

    std::string text = RowLine("Index", "Name", "Size (bytes)", "Date & Time", "Comment");
    for (const auto& row : list.rows) {
        const std::string name = row.name + (link.FatEntryOf(row.entryIndex).Wrapped() ? " W" : "");
        text += RowLine(std::to_string(row.entryIndex), name, std::to_string(row.sizeBytes),
                        row.timeText, row.comment);
    }
    text += "\n";
    text += SpaceLine("Used space:", space.UsedBytes(), known);
    text += SpaceLine("Free space:", space.freeBytes, known);
    text += SpaceLine("Capacity:", space.capacityBytes, true);
    ctx.out << text;
    return kExitOk;
}

} // namespace cli
