/*
 * Routes each record that the walk delivers to its output file. The On* handlers choose the file
 * kind and selection bit. WriteLine opens the file on first use, fills the shared m_line with a
 * builder from AsciiLines and writes it. A velocity-profile line is left without its end so that a
 * following discharge record can finish it. The paths this run creates are kept so a cancelled run
 * can delete them.
 */
#include "data/AsciiRecordWriter.h"

#include "data/AsciiLines.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

void CAsciiRecordWriter::Begin(const std::string& baseName, unsigned selection,
                               std::uint64_t inputDevice, std::uint64_t inputInode) {
    // Resets only the per-run state; files still open from an earlier run are not closed here.
    m_baseName = baseName;
    m_selection = selection;
    m_inputDevice = inputDevice;
    m_inputInode = inputInode;
    m_written.fill(false);
    m_velocityLineOpen = false;
    m_fileError.clear();
    m_outputFiles.clear();
}

bool CAsciiRecordWriter::WriteLine(rd::AsciiFileKind kind, unsigned selectionBit, LineEnd lineEnd,
                                   const std::function<void(rd::AsciiLine&)>& fill) {
    // Returns false only when creating the file fails. An output that is not selected stays
    // closed, and the call then reports success without writing anything or marking the kind
    // written.
    if (!OpenOutput(kind, selectionBit))
        return false;
    auto& out = Output(kind);
    if (!out.IsOpen())
        return true;
    // Never write a new line onto a velocity line left open.
    if (kind == rd::AsciiFileKind::Velocity && lineEnd != LineEnd::CompletesOpenLine)
        EndVelocityLine();
    m_line.Clear();
    fill(m_line);
    out.Write(m_line.Text());
    if (lineEnd != LineEnd::LeftOpen)
        out.WriteLineEnd();
    MarkWritten(kind);
    return true;
}

bool CAsciiRecordWriter::OnVelocityProfile(Record record, int beams, int cells) {
    const bool ok =
        WriteLine(rd::AsciiFileKind::Velocity, rd::kOutputVelocity, LineEnd::LeftOpen,
                  [&](rd::AsciiLine& line) { rd::AppendVelocityLine(line, record, beams, cells); });
    // Left open: a discharge record that follows completes this line.
    m_velocityLineOpen = Output(rd::AsciiFileKind::Velocity).IsOpen();
    return ok;
}

bool CAsciiRecordWriter::OnAttitudeProfile(Record record, int beams, int cells) {
    return WriteLine(
        rd::AsciiFileKind::Velocity, rd::kOutputVelocity, LineEnd::Ended,
        [&](rd::AsciiLine& line) { rd::AppendAttitudeLine(line, record, beams, cells); });
}

bool CAsciiRecordWriter::OnDischarge(Record record) {
    const bool ok =
        WriteLine(rd::AsciiFileKind::Velocity, rd::kOutputVelocity, LineEnd::CompletesOpenLine,
                  [&](rd::AsciiLine& line) { rd::AppendDischargePart(line, record); });
    // With no profile line open, the discharge part forms a line of its own that begins with a
    // separator. The flag is cleared either way because the part always ends its line.
    m_velocityLineOpen = false;
    return ok;
}

bool CAsciiRecordWriter::OnSensorStage(Record record, const rd::CalendarTime& profileClock) {
    return WriteLine(
        rd::AsciiFileKind::Sensor, rd::kOutputSensors, LineEnd::Ended,
        [&](rd::AsciiLine& line) { rd::AppendSensorLine(line, profileClock, record); });
}

bool CAsciiRecordWriter::OnLongStage(Record record) {
    return WriteLine(rd::AsciiFileKind::Stage, rd::kOutputSensors, LineEnd::Ended,
                     [&](rd::AsciiLine& line) { rd::AppendStageLine(line, record); });
}

bool CAsciiRecordWriter::OnDiagnostics(Record record) {
    // Only four range files exist; beams past the fourth are not written.
    const int beams = std::min(rd::DiagnosticsBeams(record), rd::kRangeFileCount);
    // A record that announces zero beams writes nothing. The loop stops at the first range file
    // that cannot be created, so later beams go unwritten.
    for (int beam = 0; beam < beams; ++beam)
        if (!WriteLine(rd::RangeFileKind(beam), rd::kOutputRange, LineEnd::Ended,
                       [&](rd::AsciiLine& line) { rd::AppendRangeLine(line, record, beam); }))
            return false;
    return true;
}

void CAsciiRecordWriter::EndVelocityLine() {
    if (!m_velocityLineOpen)
        return;
    Output(rd::AsciiFileKind::Velocity).WriteLineEnd();
    m_velocityLineOpen = false;
}

bool CAsciiRecordWriter::IsInputFile(const std::string& path) const {
    struct stat status {};
    // Compares device and inode rather than text, so another path to the input, such as a link or
    // a relative spelling, is recognised. A path that does not exist yet never matches.
    return ::stat(path.c_str(), &status) == 0 &&
           static_cast<std::uint64_t>(status.st_dev) == m_inputDevice &&
           static_cast<std::uint64_t>(status.st_ino) == m_inputInode;
}

bool CAsciiRecordWriter::OpenOutput(rd::AsciiFileKind kind, unsigned selectionBit) {
    auto& out = Output(kind);
    if ((m_selection & selectionBit) == 0 || out.IsOpen())
        return true;
    const std::string path = m_baseName + rd::AsciiFileExtension(kind);
    // Creating an output over the file being read would destroy the data.
    if (IsInputFile(path) || !out.Create(path)) {
        m_fileError = path + "\rUnable to open file.";
        return false;
    }
    // Only files this run actually created are recorded, so a cancelled run never deletes an
    // output that failed to open.
    m_outputFiles.push_back(path);
    return true;
}

bool CAsciiRecordWriter::CloseOutputs() {
    bool ok = true;
    // Every file is closed even after a failure. Only the first error text is kept, including one
    // set earlier by OpenOutput.
    for (auto& out : m_outputs) {
        if (!out.IsOpen())
            continue;
        if (!out.Close()) {
            ok = false;
            if (m_fileError.empty())
                m_fileError = out.Path() + "\rUnable to write file.";
        }
    }
    return ok;
}

void CAsciiRecordWriter::RemoveOutputsOfCancelledRun() {
    CloseOutputs();
    if (m_outputFiles.empty())
        return; // nothing was replaced: an earlier conversion's files stay whole
    for (const auto& path : m_outputFiles)
        ::unlink(path.c_str());
    m_outputFiles.clear();
    // The header is written last: one left from an earlier conversion would
    // now describe data files this run has already replaced.
    const std::string header = m_baseName + rd::AsciiFileExtension(rd::AsciiFileKind::Header);
    if ((m_selection & rd::kOutputHeader) != 0 && !IsInputFile(header))
        ::unlink(header.c_str());
}
