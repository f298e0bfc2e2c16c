#pragma once

// Export of a recorded data file to CSV or NetCDF-4 (CF-1.8): one streaming
// walk through the file reader, one row (or time step) per measurement, the
// output written under a temporary name and renamed only when complete, so
// a half-written export never looks like a finished one.

#include "data/CPdFile.h"
#include "data/Measurement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class ExportFormat { Csv, NetCdf };

// ".csv" or ".nc".
const char* ExportExtension(ExportFormat format);

// A writer of one format: Begin creates the file, measurements stream in,
// End completes it. Failures leave Error() set.
class IExportWriter : public IMeasurementSink {
public:
    virtual bool Begin(const std::string& path, const CPdFile& file) = 0;
    virtual bool End() = 0;
    // Closes without completing (the caller removes the file).
    virtual void Abort() = 0;
    virtual const std::string& Error() const = 0;
};

std::unique_ptr<IExportWriter> MakeCsvWriter();
std::unique_ptr<IExportWriter> MakeNetCdfWriter();

struct ExportOutcome {
    std::string inputPath;
    std::string outputPath;
    bool ok = false;
    std::string error; // the system's text, lines separated by "\r"
    long long measurements = 0;
    int checksumErrors = 0;
    PdSalvage salvage;
    PdTime first;
    PdTime last;
};

struct ExportRequest {
    std::string inputPath;
    std::string folder; // "" for the input's folder
    ExportFormat format = ExportFormat::Csv;
    bool replaceExisting = false;
    bool verifyChecksums = true;
    CPdFile::ProgressSink progress;
};

// The output path of an export: folder (or the input's folder) + the input's
// name without its extension + the format's extension.
std::string ExportOutputPath(const ExportRequest& request);

ExportOutcome ExportRecordedFile(const ExportRequest& request);
