#pragma once

// The batch conversion behind the "Data Conversion" dialog and
// `riverdesk-cli convert`: the list of input files with their time spans, the
// run options that choose outputs and time window, the output naming rule
// (folder, prefix, postfix) and the list of results, which a re-conversion
// updates in place.

#include "data/AsciiOutputs.h"
#include "data/CPdFile.h"
#include "platform/CalendarTime.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rd {

inline constexpr std::size_t kMaxConversionRows = 2048;

// The file dialogs of the conversion: recorded files and the family's files.
inline constexpr const char* kConversionFileFilter =
    "QRV Files (*.qrv) | *.qrv; | Data Files (*.qrv;*.trn) | *.qrv;*.trn; | "
    "All Files (*.*) | *.*; ||";

// The per-run options ("&From time:", "&To time:" and the output boxes).
struct RunOptions {
    PdTime from;
    PdTime to;
    bool header = false;
    bool velocity = true;
    bool amplitude = false;
    bool sensors = false;
    bool diagnostics = false;
    bool range = false;
    bool wave = false;
    bool ihmt = false;
    bool includeVelocityTime = false;
    bool profileInterpolation = false;
    bool waveSpectrum = false;
};

// A new run-options dialog: both times `now`, only Velocity ticked.
RunOptions NewRunOptions(const CalendarTime& now);
// What the conversion dialog does before showing it: tick every data-file
// box, then the boxes the dialog forces off on opening.
void PrepareRunOptions(RunOptions& options);
// The boxes the run-options dialog turns off whenever it opens.
void ForceRunOptionsOnOpen(RunOptions& options);
// Header 0x01, Velocity 0x02, Amplitude 0x04, Sensors 0x08, Diagnostics 0x10,
// Range 0x20.
unsigned OutputSelectionOf(const RunOptions& options);

// The header path for an input file: folder (or the input's own folder when
// empty) + prefix + input name without extension + postfix + ".hdr".
std::string ConversionHeaderPath(const std::string& inputPath, const std::string& folder,
                                 const std::string& prefix, const std::string& postfix);

// Whether all paths have the same extension, compared without regard to case.
bool SameExtension(const std::vector<std::string>& paths);

// "Start time"/"Stop time" texts of an input row.
std::string InputStartText(const PdTime& first);
std::string InputStopText(const PdTime& first, const PdTime& last);
// A result time: the user's rendering, or "N/A" when unset.
std::string ResultTimeText(const PdTime& time);

struct ConversionInput {
    std::string path;
    bool opened = false;
    PdTime first;
    PdTime last;
    std::uint64_t sizeBytes = 0;
    std::string startText;
    std::string stopText;
    std::string sizeText;
    std::string comment;
};

struct ConversionResult {
    std::string name; // as listed: path or file name, without ".hdr"
    std::string headerPath;
    PdTime first;
    PdTime last;
    int measurements = 0;
    int checksumErrors = 0;
    PdSalvage salvage;
    std::string startText;
    std::string stopText;
    std::string checksumErrorsText;
};

// What one conversion of one input did.
struct ConversionOutcome {
    std::string inputPath;
    std::string headerPath;
    bool ok = false;
    bool cancelled = false; // stopped by the cancel check; its outputs are gone
    std::string error;      // the failure text ("\r" separates lines), "" when ok
    std::vector<std::string> outputs;
    PdTime first;
    PdTime last;
    int measurements = 0;
    int checksumErrors = 0;
    PdSalvage salvage; // what the walk skipped over in damaged data
};

// What the walk skipped in a damaged file, in one line ("" for a clean file).
std::string SalvageText(const PdSalvage& salvage);

// The viewer entries ("Header (.hdr)", ...) whose files exist for a result.
std::vector<std::string> ViewerEntries(const std::string& headerPath);
// The file an entry names for a result: ".hdr" replaced by its extension.
std::string ViewerFilePath(const std::string& headerPath, const std::string& entry);

// The refusal of two inputs that would write the same output files.
std::string SharedOutputsText(const std::string& firstInput, const std::string& secondInput,
                              const std::string& headerPath);

class ConversionBatch {
public:
    using MessageSink = CPdFile::MessageSink;
    using ProgressSink = std::function<void(const std::string& inputPath, std::uint64_t position,
                                            std::uint64_t length)>;
    // Called after each file of a Convert, with its result row (null when
    // the file failed or was refused).
    using FileDoneSink =
        std::function<void(const ConversionOutcome& outcome, const ConversionResult* result)>;
    using CancelCheck = CPdFile::CancelCheck;

    // Options of the dialog.
    bool checksumControl = true;
    bool burstFiles = false;    // collected and passed on; the converter has no use for it
    bool showPathnames = false; // change through ShowPathnames once results exist
    std::string prefix;
    std::string postfix;
    std::string folder;

    void SetMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }
    void SetProgressSink(ProgressSink sink) { m_progressSink = std::move(sink); }
    void SetFileDoneSink(FileDoneSink sink) { m_fileDoneSink = std::move(sink); }
    // Asked between files and within a long file; true stops the Convert
    // (the file being walked is cancelled, the ones after it not started).
    void SetCancelCheck(CancelCheck check) { m_cancelCheck = std::move(check); }

    // Adds a file unless the list is full or it is listed already; the first
    // file added sets an empty target folder. Returns the row index, or -1.
    int AddFile(const std::string& path);
    void Remove(std::vector<std::size_t> rows);
    const std::vector<ConversionInput>& Inputs() const { return m_inputs; }
    const std::vector<ConversionResult>& Results() const { return m_results; }

    // Whether the run options are to be asked for these rows (some rows, all
    // with the same extension), and the times to offer: the file's own span
    // for a single row, unset for several.
    bool WantsRunOptions(const std::vector<std::size_t>& rows) const;
    RunOptions RunOptionsFor(const std::vector<std::size_t>& rows, const CalendarTime& now) const;

    // Converts the rows in list order with the output selection; the time
    // window applies to a single row only. Each converted file updates its
    // result row (or appends one). Stops early when cancelled: the last
    // outcome is then the cancelled file.
    std::vector<ConversionOutcome> Convert(const std::vector<std::size_t>& rows,
                                           unsigned outputSelection, PdTime from, PdTime to);

    // Refuses rows that would write the same output files (inputs of one
    // base name into one folder): the text naming both, "" when every row
    // has outputs of its own.
    std::string SharedOutputsText(const std::vector<std::size_t>& rows) const;

    // Switches between full paths and file names, renaming the results so a
    // later conversion still finds its row.
    void ShowPathnames(bool show);

    // The name a result or input is listed under.
    std::string ListedName(const std::string& path) const;

private:
    void FillInputRow(ConversionInput& row);
    ConversionOutcome ConvertOne(const std::string& inputPath, unsigned outputSelection,
                                 PdTime from, PdTime to);
    // The row of the result, updated or appended.
    const ConversionResult& UpdateResult(const ConversionOutcome& outcome);
    ConversionOutcome RefusedOutcome(const std::string& inputPath, const std::string& error);

    std::vector<ConversionInput> m_inputs;
    std::vector<ConversionResult> m_results;
    CPdFile m_file;
    MessageSink m_messageSink;
    ProgressSink m_progressSink;
    FileDoneSink m_fileDoneSink;
    CancelCheck m_cancelCheck;
};

} // namespace rd
