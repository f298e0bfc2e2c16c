#pragma once

// "Recorder Data Retrieval" as the document drives it. The dialog lists the
// recorder's files with CDeployDoc::FillFileList at its start and, for
// Retrieve or a double-click, calls CDeployDoc::RetrieveFile (dump off) or
// CDeployDoc::DumpMemory (dump on). The desktop program shows a window; the
// command line and the tests script the same calls.

#include "app/RecorderRetrieval.h"

class CDeployDoc;

namespace rd {

// The dialog's values. Split file, max size and include header come from the
// settings and go back to them on Done; CRC check and the dump values start
// from their defaults every time.
struct RetrievalDialogValues {
    RetrievalOptions options;
    bool dump = false;
    DumpOptions dumpOptions;
};

} // namespace rd

class IRetrievalDialog {
public:
    virtual ~IRetrievalDialog() = default;

    // Runs the dialog until the user closes it; true for Done (values then
    // hold the user's choices), false for the window's close box.
    virtual bool Run(CDeployDoc& doc, rd::RetrievalDialogValues& values) = 0;
};
