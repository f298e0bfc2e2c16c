/*
 * Keeps a batch's list of input files and its list of conversion results, and converts chosen rows
 * one at a time through one shared CPdFile. AddFile opens each new input once to read its time
 * span, size and comment. RunOptionsFor and OutputSelectionOf turn dialog choices into the time
 * window and selection bits that Convert takes. Convert refuses rows whose outputs would clash.
 * ConvertOne rewires the file's sinks for one call and restores them on return. UpdateResult files
 * each success under its listed name, so a re-conversion overwrites its row. The free functions
 * build the texts and paths the dialog and viewer show.
 */
#include "data/ConversionBatch.h"

#include "platform/LocaleTime.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace rd {
namespace {

// One viewer choice: the label shown to the user and the extension of the file it opens.
// ViewerFilePath reads the extension back out of the label's parentheses.
struct ViewerEntry {
    const char* label;
    const char* extension;
};

// The viewer's list, in the order it is offered.
const ViewerEntry kViewerEntries[] = {
    {"Header (.hdr)", ".hdr"},        {"Velocity (.dat)", ".dat"},    {"Sensor (.sen)", ".sen"},
    {"Diag header (.dhd)", ".dhd"},   {"Diagnostics (.dia)", ".dia"}, {"Vel header (.vhd)", ".vhd"},
    {"Velocity (.v1)", ".v1"},        {"Velocity (.v2)", ".v2"},      {"Velocity (.v3)", ".v3"},
    {"Amplitude (.a1)", ".a1"},       {"Amplitude (.a2)", ".a2"},     {"Amplitude (.a3)", ".a3"},
    {"Correlation (.c1)", ".c1"},     {"Correlation (.c2)", ".c2"},   {"Correlation (.c3)", ".c3"},
    {"Wave header (.whd)", ".whd"},   {"Wave (.wad)", ".wad"},        {"Wave par (.wap)", ".wap"},
    {"Wave spectrum (.wds)", ".wds"}, {"Stage (.stg)", ".stg"},       {"Probe (.pck)", ".pck"},
    {"Range (.ra1)", ".ra1"},         {"Range (.ra2)", ".ra2"},       {"Range (.ra3)", ".ra3"},
    {"Range (.ra4)", ".ra4"},
};

// Added to the first time's day count when the last time is missing, so the offered stop is one
// year after the start.
constexpr double kDaysInYear = 365.0;

// Lower-cases FileNameOf's result from its last dot on, dot included. "Run.QRV" gives ".qrv", and
// a name without a dot gives "", so all dotless names match each other.
std::string LowerExtension(const std::string& path) {
    const std::string name = FileNameOf(path);
    const auto dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The ".hdr" match is case-sensitive: "run.hdr" gives "run", while "run.HDR" and "run.txt" come
// back unchanged.
std::string WithoutHeaderExtension(const std::string& headerPath) {
    const std::string suffix = ".hdr";
    if (headerPath.size() >= suffix.size() &&
        headerPath.compare(headerPath.size() - suffix.size(), suffix.size(), suffix) == 0)
        return headerPath.substr(0, headerPath.size() - suffix.size());
    return headerPath;
}

} // namespace

// Only the two times are set; every box keeps its RunOptions default, so Velocity alone is ticked.
RunOptions NewRunOptions(const CalendarTime& now) {
    RunOptions options;
    options.from = now;
    options.to = now;
    return options;
}

void PrepareRunOptions(RunOptions& options) {
    // The data-file boxes; the dialog then forces some of them off again,
    // leaving Header, Velocity, Amplitude, Sensors and Range ticked.
    options.header = options.velocity = options.amplitude = options.sensors = true;
    options.diagnostics = options.range = options.wave = true;
    // Runs after the ticks above, so the forced-off boxes win.
    ForceRunOptionsOnOpen(options);
}

void ForceRunOptionsOnOpen(RunOptions& options) {
    options.diagnostics = options.wave = options.waveSpectrum = false;
    options.profileInterpolation = false;
}

// Only the six data-file boxes map to bits; wave, ihmt, includeVelocityTime, profileInterpolation
// and waveSpectrum add nothing. Header and Velocity ticked give kOutputHeader | kOutputVelocity.
// Nothing ticked gives 0, which Convert treats as nothing to do.
unsigned OutputSelectionOf(const RunOptions& options) {
    unsigned selection = 0;
    selection |= options.header ? kOutputHeader : 0U;
    selection |= options.velocity ? kOutputVelocity : 0U;
    selection |= options.amplitude ? kOutputAmplitude : 0U;
    selection |= options.sensors ? kOutputSensors : 0U;
    selection |= options.diagnostics ? kOutputDiagnostics : 0U;
    selection |= options.range ? kOutputRange : 0U;
    return selection;
}

// Example: input "/data/a.qrv" with an empty folder, prefix "x_" and postfix "_1". The input's
// folder gets a '/' ensured, StripExtension works on "x_a.qrv", and the path ends in "x_a_1.hdr".
// Equal inputs give equal paths, which the clash checks and UpdateResult rely on.
std::string ConversionHeaderPath(const std::string& inputPath, const std::string& folder,
                                 const std::string& prefix, const std::string& postfix) {
    std::string directory = folder.empty() ? FolderOf(inputPath) : folder;
    // A bare input name stays in the current folder rather than the root.
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    return directory + StripExtension(prefix + FileNameOf(inputPath)) + postfix + ".hdr";
}

// An empty list gives false, so no run options are asked when no valid row is chosen. Case is
// ignored: "a.QRV" and "b.qrv" agree.
bool SameExtension(const std::vector<std::string>& paths) {
    if (paths.empty())
        return false;
    const std::string first = LowerExtension(paths.front());
    return std::all_of(paths.begin(), paths.end(),
                       [&](const std::string& p) { return LowerExtension(p) == first; });
}

std::string InputStartText(const PdTime& first) {
    return first ? FormatLocaleDateTime(*first) : std::string("not found");
}

// Prefers the last time. Without one, it shows the first time plus kDaysInYear days, marked "(not
// found)". With neither, it shows "not found".
std::string InputStopText(const PdTime& first, const PdTime& last) {
    if (last)
        return FormatLocaleDateTime(*last);
    if (first)
        return FormatLocaleDateTime(FromDayCount(ToDayCount(*first) + kDaysInYear)) +
               " (not found)";
    return "not found";
}

std::string ResultTimeText(const PdTime& time) {
    return time ? FormatLocaleDateTime(*time) : std::string("N/A");
}

// Example: 512 bytes skipped, 3 resyncs and offsets {100, 900} give "Damaged data: 512 bytes
// skipped, record chain found again 3 times (at byte 100 900 ...)". The "..." appears only when
// resyncs outnumber the offsets kept.
std::string SalvageText(const PdSalvage& salvage) {
    if (salvage.skippedBytes == 0 && salvage.resyncs == 0)
        return {};
    std::string text = "Damaged data: " + std::to_string(salvage.skippedBytes) +
                       " bytes skipped, record chain found again " +
                       std::to_string(salvage.resyncs) +
                       (salvage.resyncs == 1 ? " time" : " times");
    if (!salvage.damageOffsets.empty()) {
        text += " (at byte";
        for (const auto offset : salvage.damageOffsets)
            text += " " + std::to_string(offset);
        text += static_cast<std::size_t>(salvage.resyncs) > salvage.damageOffsets.size() ? " ...)"
                                                                                         : ")";
    }
    return text;
}

// Keeps kViewerEntries order. A filesystem error lands in error and counts as a missing file, so
// the call does not throw.
std::vector<std::string> ViewerEntries(const std::string& headerPath) {
    std::vector<std::string> entries;
    std::error_code error;
    for (const auto& entry : kViewerEntries)
        if (std::filesystem::is_regular_file(ViewerFilePath(headerPath, entry.label), error))
            entries.push_back(entry.label);
    return entries;
}

// Takes the text from the label's first '.' up to the ')' after it: "/d/run.hdr" with "Velocity
// (.v1)" gives "/d/run.v1". Without a dot or a closing parenthesis, headerPath comes back
// unchanged.
std::string ViewerFilePath(const std::string& headerPath, const std::string& entry) {
    const auto dot = entry.find('.');
    const auto close = entry.find(')', dot == std::string::npos ? 0 : dot);
    if (dot == std::string::npos || close == std::string::npos)
        return headerPath;
    return WithoutHeaderExtension(headerPath) + entry.substr(dot, close - dot);
}

// ---- ConversionBatch -------------------------------------------------------

std::string ConversionBatch::ListedName(const std::string& path) const {
    return showPathnames ? path : FileNameOf(path);
}

// Rebuilds every result name from its header path so names keep matching what UpdateResult
// computes under the new setting. Setting showPathnames directly would leave the old names, and a
// re-conversion would then append a second row.
void ConversionBatch::ShowPathnames(bool show) {
    showPathnames = show;
    for (auto& result : m_results)
        result.name = ListedName(WithoutHeaderExtension(result.headerPath));
}

// The capacity check comes first, so a full list returns -1 even for a path already listed. A
// known path returns its index without reopening it. A new path is appended even when it fails to
// open, with opened false.
int ConversionBatch::AddFile(const std::string& path) {
    if (m_inputs.size() >= kMaxConversionRows)
        return -1;
    if (folder.empty())
        folder = FolderOf(path);
    const auto listed = std::find_if(m_inputs.begin(), m_inputs.end(),
                                     [&](const ConversionInput& row) { return row.path == path; });
    if (listed != m_inputs.end())
        return static_cast<int>(listed - m_inputs.begin());
    ConversionInput row;
    row.path = path;
    FillInputRow(row);
    m_inputs.push_back(row);
    return static_cast<int>(m_inputs.size() - 1);
}

// Uses the shared m_file with the batch's message sink and no progress sink. On success it copies
// times, size and comment, then closes the file for the next use.
void ConversionBatch::FillInputRow(ConversionInput& row) {
    m_file.SetMessageSink(m_messageSink);
    m_file.SetProgressSink(nullptr);
    row.opened = m_file.Open(row.path, CPdFile::OpenMode::Read, checksumControl, false);
    if (!row.opened) {
        if (m_messageSink)
            m_messageSink(ListedName(row.path) + "\rFile not found or invalid file type.");
        return;
    }
    row.first = m_file.FirstTime();
    row.last = m_file.LastTime();
    row.sizeBytes = m_file.Length();
    row.startText = InputStartText(row.first);
    row.stopText = InputStopText(row.first, row.last);
    row.sizeText = std::to_string(row.sizeBytes);
    row.comment = m_file.Configuration().GetComment();
    m_file.Close();
}

// Duplicates are dropped, and rows are erased from the highest index down so each erase leaves
// lower indexes valid. For example, {3, 1, 3} erases row 3, then row 1. Indexes past the end are
// ignored.
void ConversionBatch::Remove(std::vector<std::size_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it < m_inputs.size())
            m_inputs.erase(m_inputs.begin() + static_cast<std::ptrdiff_t>(*it));
}

bool ConversionBatch::WantsRunOptions(const std::vector<std::size_t>& rows) const {
    std::vector<std::string> paths;
    for (std::size_t row : rows)
        if (row < m_inputs.size())
            paths.push_back(m_inputs[row].path);
    return SameExtension(paths);
}

// A single valid row offers that file's own span, which stays unset where the file had no time.
// Any other choice offers no window, as Convert also drops it.
RunOptions ConversionBatch::RunOptionsFor(const std::vector<std::size_t>& rows,
                                          const CalendarTime& now) const {
    RunOptions options = NewRunOptions(now);
    PrepareRunOptions(options);
    if (rows.size() == 1 && rows.front() < m_inputs.size()) {
        options.from = m_inputs[rows.front()].first;
        options.to = m_inputs[rows.front()].last;
    } else {
        options.from.reset();
        options.to.reset();
    }
    return options;
}

// Rows run in ascending index order. For each row, the header clash test runs first, then the
// cancel check, then ConvertOne, and only successful outcomes reach UpdateResult. Rows past the
// list get no outcome, and neither does any row once the results hold kMaxConversionRows.
std::vector<ConversionOutcome> ConversionBatch::Convert(const std::vector<std::size_t>& rows,
                                                        unsigned outputSelection, PdTime from,
                                                        PdTime to) {
    std::vector<ConversionOutcome> outcomes;
    if (outputSelection == 0)
        return outcomes;
    if (rows.size() != 1) {
        from.reset();
        to.reset();
    }
    std::vector<std::size_t> ordered = rows;
    std::sort(ordered.begin(), ordered.end());
    std::map<std::string, std::string> inputOfHeader;
    for (std::size_t row : ordered) {
        if (row >= m_inputs.size() || m_results.size() >= kMaxConversionRows)
            continue;
        // A second input of the same base name would overwrite the first's files.
        const std::string& input = m_inputs[row].path;
        const std::string header = ConversionHeaderPath(input, folder, prefix, postfix);
        // A row given twice maps to the same input, so it is not refused here and is converted
        // again.
        const auto [earlier, first] = inputOfHeader.emplace(header, input);
        if (!first && earlier->second != input) {
            outcomes.push_back(
                RefusedOutcome(input, rd::SharedOutputsText(earlier->second, input, header)));
            // Refused files reach the sink with a null result, like failures.
            if (m_fileDoneSink)
                m_fileDoneSink(outcomes.back(), nullptr);
            continue;
        }
        if (m_cancelCheck && m_cancelCheck())
            break;
        outcomes.push_back(ConvertOne(m_inputs[row].path, outputSelection, from, to));
        const ConversionOutcome& outcome = outcomes.back();
        // The reference into m_results holds only until the next result is appended, so the sink
        // must use it during the call.
        const ConversionResult* result = outcome.ok ? &UpdateResult(outcome) : nullptr;
        if (m_fileDoneSink)
            m_fileDoneSink(outcome, result);
        // The cancelled file's outcome stays last; later rows get none.
        if (outcome.cancelled)
            break;
    }
    return outcomes;
}

std::string SharedOutputsText(const std::string& firstInput, const std::string& secondInput,
                              const std::string& headerPath) {
    // Lines are separated by "\r": first input, second input, the shared output name with ".*",
    // then the advice.
    return firstInput + "\r" + secondInput + "\rwould both be converted to " +
           WithoutHeaderExtension(headerPath) +
           ".*\rGive them different names or convert them into different folders.";
}

// Uses the same clash test as Convert, but in the given order without sorting. It stops at the
// first clash and converts nothing.
std::string ConversionBatch::SharedOutputsText(const std::vector<std::size_t>& rows) const {
    std::map<std::string, std::string> inputOfHeader;
    for (std::size_t row : rows) {
        if (row >= m_inputs.size())
            continue;
        const std::string& input = m_inputs[row].path;
        const std::string header = ConversionHeaderPath(input, folder, prefix, postfix);
        const auto [earlier, first] = inputOfHeader.emplace(header, input);
        if (!first && earlier->second != input)
            return rd::SharedOutputsText(earlier->second, input, header);
    }
    return {};
}

// The outcome stays failed (ok false) but carries the header path the input would have had. The
// error is also shown through the message sink.
ConversionOutcome ConversionBatch::RefusedOutcome(const std::string& inputPath,
                                                  const std::string& error) {
    ConversionOutcome outcome;
    outcome.inputPath = inputPath;
    outcome.headerPath = ConversionHeaderPath(inputPath, folder, prefix, postfix);
    outcome.error = error;
    if (m_messageSink)
        m_messageSink(error);
    return outcome;
}

// CPdFile::Convert must return exactly 1 for ok to be set. first and last hold the requested
// window, not the file's span, so a multi-row run shows "N/A" in the results.
ConversionOutcome ConversionBatch::ConvertOne(const std::string& inputPath,
                                              unsigned outputSelection, PdTime from, PdTime to) {
    ConversionOutcome outcome;
    outcome.inputPath = inputPath;
    outcome.headerPath = ConversionHeaderPath(inputPath, folder, prefix, postfix);
    std::string openMessages;
    // Each message is passed on and the latest kept, so a failed Open reports the last text it
    // sent.
    m_file.SetMessageSink([&](const std::string& text) {
        if (m_messageSink)
            m_messageSink(text);
        openMessages = text;
    });
    m_file.SetCancelCheck(m_cancelCheck);
    if (m_progressSink)
        m_file.SetProgressSink([&](std::uint64_t position, std::uint64_t length) {
            m_progressSink(inputPath, position, length);
        });
    else
        m_file.SetProgressSink(nullptr);
    // The sinks above hold references to this call's locals: hand the file
    // back its plain ones on every way out.
    struct RestoreSinks {
        ConversionBatch& batch;
        // Declared after openMessages and the sinks, restore is destroyed first on return. So the
        // lambdas that capture this call's locals are replaced before those locals end.
        ~RestoreSinks() {
            batch.m_file.Close();
            batch.m_file.SetMessageSink(batch.m_messageSink);
            batch.m_file.SetProgressSink(nullptr);
            batch.m_file.SetCancelCheck(nullptr);
        }
    } restore{*this};
    if (!m_file.Open(inputPath, CPdFile::OpenMode::Read, checksumControl, true)) {
        outcome.error = openMessages;
        return outcome;
    }
    if (!m_file.HoldsData()) {
        // Open has said "Invalid file type."; no header is written for such a file.
        outcome.error = inputPath + "\rInvalid file type.";
        return outcome;
    }
    outcome.ok =
        m_file.Convert(outcome.headerPath, from, to, outputSelection, checksumControl) == 1;
    outcome.outputs = m_file.OutputFiles();
    outcome.first = from;
    outcome.last = to;
    outcome.measurements = m_file.Measurements();
    outcome.checksumErrors = m_file.ChecksumErrors();
    outcome.salvage = m_file.Salvage();
    outcome.cancelled = m_file.Cancelled();
    if (!outcome.ok) {
        outcome.error = m_file.FileError();
        // A cancel is the user's own doing: nothing to tell them.
        if (m_messageSink && !outcome.error.empty() && !outcome.cancelled)
            m_messageSink(outcome.error);
    }
    return outcome;
}

// Rows are matched by listed name, so reconverting to an existing header path overwrites that
// row's figures and texts instead of appending. name and headerPath are set only on a new row.
const ConversionResult& ConversionBatch::UpdateResult(const ConversionOutcome& outcome) {
    const std::string name = ListedName(WithoutHeaderExtension(outcome.headerPath));
    auto row = std::find_if(m_results.begin(), m_results.end(),
                            [&](const ConversionResult& r) { return r.name == name; });
    if (row == m_results.end()) {
        m_results.push_back({});
        row = m_results.end() - 1;
        row->name = name;
        row->headerPath = outcome.headerPath;
    }
    row->first = outcome.first;
    row->last = outcome.last;
    row->measurements = outcome.measurements;
    row->checksumErrors = outcome.checksumErrors;
    row->salvage = outcome.salvage;
    row->startText = ResultTimeText(outcome.first);
    row->stopText = ResultTimeText(outcome.last);
    row->checksumErrorsText = std::to_string(outcome.checksumErrors);
    return *row;
}

} // namespace rd
