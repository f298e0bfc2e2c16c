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

// Unknown space becomes a JSON null rather than a number, so a reader cannot take an unknown size
// for zero bytes.
Json SpaceJson(std::int64_t bytes, bool known) {
    return known ? Json(static_cast<long long>(bytes)) : Json();
}

// Lays out the label in 12 columns, the byte text right-aligned in 12 and the megabyte text in 10.
// The rd helpers receive the known flag and produce the text for the unknown case themselves.
// snprintf cuts anything past 127 characters.
std::string SpaceLine(const char* label, std::int64_t bytes, bool known) {
    char text[128];
    std::snprintf(text, sizeof text, "%-12s %12s bytes %10s MB\n", label,
                  rd::SpaceBytesText(bytes, known).c_str(),
                  rd::SpaceMegabytesText(bytes, known).c_str());
    return text;
}

// The five columns have fixed widths, and snprintf cuts a row at 511 characters. With an empty
// comment, the padding of the time column would be left trailing, so trailing spaces are trimmed
// before the newline is added.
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

// The entries the listing should have read but could not (their
// configuration, or the walk stopped at their first record), in FAT order.
std::vector<int> UnreadEntries(CPdComm& link, int listed) {
    // An entry counts as listable when it is in use and holds data: either it has wrapped or its
    // end differs from its start. Indices run from 0 through kLastFatIndex inclusive.
    std::vector<int> listable;
    for (int index = 0; index <= rd::recorder::kLastFatIndex; ++index) {
        const rd::FatEntry& entry = link.FatEntryOf(index);
        if (entry.InUse() && (entry.Wrapped() || entry.end != entry.start))
            listable.push_back(index);
    }
    std::vector<int> unread;
    for (std::size_t k = 0; k < listable.size(); ++k) {
        const int index = listable[k];
        // listed is the number of files the listing produced. The listable entry at that position
        // is taken as the one the walk stopped at. For example, with five listable entries and
        // listed = 3, listable[3] is unread. A negative count or one equal to the listable total
        // marks no entry this way.
        const bool walkStoppedHere = listed >= 0 && k == static_cast<std::size_t>(listed);
        // Apart from where the walk stopped, any listable entry whose configuration was not read
        // is also reported.
        if (walkStoppedHere || !link.FileOf(index).configRead)
            unread.push_back(index);
    }
    return unread;
}

std::string UnreadText(const std::vector<int>& unread, const std::string& reason) {
    // One entry reads "entry 4.", several read "entries 4, 7.". A non-empty reason follows after a
    // carriage return.
    std::string text = "Unable to read the recorder's information on file entr";
    text += unread.size() == 1 ? "y " : "ies ";
    for (std::size_t k = 0; k < unread.size(); ++k)
        text += (k == 0 ? "" : ", ") + std::to_string(unread[k]);
    text += ".";
    if (!reason.empty())
        text += "\r" + reason;
    return text;
}

} // namespace

// list accepts no options.
std::vector<OptionSpec> ListOptions() {
    return {};
}

int ListRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "list takes no arguments");
    Connection connection(ctx);
    // A failed connection's status is returned unchanged.
    if (const int status = connection.Open(); status != kExitOk)
        return status;
    CPdComm& link = connection.Link();

    const rd::RecorderFileList list = rd::FillFileList(link, connection.Host());
    // A negative file count signals that the FAT itself could not be read, and nothing is printed.
    if (list.fileCount < 0)
        return connection.FailWithLinkMessage("Error reading recorder FAT!");
    const rd::RecorderSpace& space = list.space;
    // The known flag covers used and free space only; capacity is always reported as known.
    const bool known = space.Known();
    // A listing with holes is printed as far as it goes, but it is a failure.
    const std::vector<int> unread = UnreadEntries(link, list.fileCount);
    // The link's last message, taken after the listing, serves as the reason for the unread
    // entries.
    const std::string unreadText = unread.empty() ? "" : UnreadText(unread, link.LastMessage());
    const int status = unread.empty() ? kExitOk : kExitFailed;

    // The JSON document is written in full before the failure is reported through Fail, so a
    // partial listing still comes out and the exit status matches the text form.
    if (ctx.options.json) {
        Json files = Json::MakeArray();
        for (const auto& row : list.rows) {
            Json file = Json::MakeObject();
            file.Set("index", row.entryIndex);
            file.Set("name", row.name);
            file.Set("size_bytes", static_cast<unsigned long long>(row.sizeBytes));
            // A file whose first record was not found gets a null first_record.
            file.Set("first_record",
                     row.firstRecordFound ? IsoTimeJson(row.firstRecordTime) : Json());
            // Carries the same fact that the text form shows as the " W" suffix on the name.
            file.Set("wrapped", link.FatEntryOf(row.entryIndex).Wrapped());
            file.Set("comment", row.comment);
            files.Push(std::move(file));
        }
        Json root = Json::MakeObject();
        root.Set("files", std::move(files));
        root.Set("used_bytes", SpaceJson(space.UsedBytes(), known));
        root.Set("free_bytes", SpaceJson(space.freeBytes, known));
        // Capacity is written as a number even when used and free space are unknown.
        root.Set("capacity_bytes", static_cast<long long>(space.capacityBytes));
        root.Set("ok", unread.empty());
        // The JSON error text goes through WithLineBreaks, while Fail receives the raw text.
        root.Set("error", unread.empty() ? Json() : Json(WithLineBreaks(unreadText)));
        ctx.out << root.Dump() << "\n";
        if (!unread.empty())
            Fail(ctx, unreadText);
        return status;
    }

    // The header goes through RowLine so that its columns line up with the rows.
    std::string text = RowLine("Index", "Name", "Size (bytes)", "Date & Time", "Comment");
    for (const auto& row : list.rows) {
        // Appending " W" marks a wrapped file, and it can push the name past its 10-column width.
        const std::string name = row.name + (link.FatEntryOf(row.entryIndex).Wrapped() ? " W" : "");
        text += RowLine(std::to_string(row.entryIndex), name, std::to_string(row.sizeBytes),
                        row.timeText, row.comment);
    }
    // A blank line separates the file table from the space lines.
    text += "\n";
    text += SpaceLine("Used space:", space.UsedBytes(), known);
    text += SpaceLine("Free space:", space.freeBytes, known);
    text += SpaceLine("Capacity:", space.capacityBytes, true);
    ctx.out << text;
    // The listing is written first, so whatever could be read is shown before the failure.
    if (!unread.empty())
        Fail(ctx, unreadText);
    return status;
}

} // namespace cli
