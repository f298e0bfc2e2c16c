/*
 * Exports one recorded file. It opens the input and refuses an output that is the input itself, or
 * an existing file not to be replaced. It then streams every record through a
 * CMeasurementAssembler into a CSV or NetCDF writer aimed at the output name plus ".partial". Only
 * a complete, non-empty export is renamed onto the output, and each failure after Begin removes
 * the partial file.
 */
#include "data/Export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compares device and inode, so two spellings of one file match; a path that does not exist yet
// never matches.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Uses lstat, so a dangling symbolic link still counts as an existing output.
bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Any format other than Csv gets the NetCDF writer.
std::unique_ptr<IExportWriter> MakeWriter(ExportFormat format) {
    return format == ExportFormat::Csv ? MakeCsvWriter() : MakeNetCdfWriter();
}

} // namespace

const char* ExportExtension(ExportFormat format) {
    return format == ExportFormat::Csv ? ".csv" : ".nc";
}

std::string ExportOutputPath(const ExportRequest& request) {
    std::string folder = request.folder.empty() ? rd::FolderOf(request.inputPath) : request.folder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + rd::StripExtension(rd::FileNameOf(request.inputPath)) +
           ExportExtension(request.format);
}

ExportOutcome ExportRecordedFile(const ExportRequest& request) {
    ExportOutcome outcome;
    outcome.inputPath = request.inputPath;
    outcome.outputPath = ExportOutputPath(request);
    const std::string& output = outcome.outputPath;

    CPdFile file;
    if (!OpenDataFile(file, request.inputPath, request.verifyChecksums, outcome.error))
        return outcome;
    // Checked before Exists, so replaceExisting can never overwrite the input.
    if (SameFile(output, request.inputPath)) {
        outcome.error = output + "\rThe export would replace the recorded file itself.";
        return outcome;
    }
    if (Exists(output) && !request.replaceExisting) {
        outcome.error = output + "\rThe file already exists.";
        return outcome;
    }

    const std::string partial = output + ".partial";
    auto writer = MakeWriter(request.format);
    if (!writer->Begin(partial, file)) {
        outcome.error = writer->Error();
        ::unlink(partial.c_str());
        return outcome;
    }
    if (request.progress)
        file.SetProgressSink(request.progress);
    CMeasurementAssembler assembler(*writer);
    PdTime start, stop;
    const bool readToEnd = file.WalkRecords(assembler, start, stop, request.verifyChecksums);
    const bool delivered = writer->Error().empty() && assembler.Finish();
    outcome.measurements = assembler.Delivered();
    outcome.checksumErrors = file.ChecksumErrors();
    outcome.salvage = file.Salvage();
    outcome.first = start;
    outcome.last = stop;

    // The first failure wins: unreadable input, then a writer or assembler error, then a file with
    // no measurement. End runs only when all of these passed.
    std::string failure;
    if (!readToEnd)
        failure = request.inputPath + "\rUnable to read file.";
    else if (!delivered)
        failure = writer->Error();
    else if (outcome.measurements == 0)
        failure = request.inputPath + "\rThe file holds no measurement.";
    if (failure.empty() && !writer->End())
        failure = writer->Error();
    if (!failure.empty()) {
        writer->Abort();
        ::unlink(partial.c_str());
        outcome.error = failure;
        return outcome;
    }
    // rename replaces an existing output in one step, so the output path shows either the old file
    // or the finished one.
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        outcome.error = output + "\rUnable to write file: " + std::strerror(errno);
        ::unlink(partial.c_str());
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}
