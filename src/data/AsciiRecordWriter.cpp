#include "data/AsciiRecordWriter.h"

#include "data/AsciiLines.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

void CAsciiRecordWriter::Begin(const std::string& baseName, unsigned selection,
                               std::uint64_t inputDevice, std::uint64_t inputInode) {
    m_baseName = baseName;
    m_selection = selection;
    m_inputDevice = inputDevice;
    m_inputInode = inputInode;
    m_written.fill(false);
    m_velocityLineOpen = false;
    m_fileError.clear();
    m_outputFiles.clear();
}

bool CAsciiRecordWriter::OnVelocityProfile(Record record, int beams, int cells) {
    if (!OpenOutput(rd::AsciiFileKind::Velocity, rd::kOutputVelocity))
        return false;
    auto& out = Output(rd::AsciiFileKind::Velocity);
    if (!out.IsOpen())
        return true;
    EndVelocityLine();
    m_line.Clear();
    rd::AppendVelocityLine(m_line, record, beams, cells);
    out.Write(m_line.Text());
    // Left open: a discharge record that follows completes this line.
    m_velocityLineOpen = true;
    MarkWritten(rd::AsciiFileKind::Velocity);
    return true;
}

bool CAsciiRecordWriter::OnAttitudeProfile(Record record, int beams, int cells) {
    if (!OpenOutput(rd::AsciiFileKind::Velocity, rd::kOutputVelocity))
        return false;
    auto& out = Output(rd::AsciiFileKind::Velocity);
    if (!out.IsOpen())
        return true;
    // Never append a whole line to a velocity line left open.
    EndVelocityLine();
    m_line.Clear();
    rd::AppendAttitudeLine(m_line, record, beams, cells);
    out.Write(m_line.Text());
    out.WriteLineEnd();
    MarkWritten(rd::AsciiFileKind::Velocity);
    return true;
}

bool CAsciiRecordWriter::OnDischarge(Record record) {
    if (!OpenOutput(rd::AsciiFileKind::Velocity, rd::kOutputVelocity))
        return false;
    auto& out = Output(rd::AsciiFileKind::Velocity);
    if (!out.IsOpen())
        return true;
    m_line.Clear();
    rd::AppendDischargePart(m_line, record);
    out.Write(m_line.Text());
    out.WriteLineEnd();
    m_velocityLineOpen = false;
    MarkWritten(rd::AsciiFileKind::Velocity);
    return true;
}

bool CAsciiRecordWriter::OnSensorStage(Record record, const rd::CalendarTime& profileClock) {
    if (!OpenOutput(rd::AsciiFileKind::Sensor, rd::kOutputSensors))
        return false;
    auto& out = Output(rd::AsciiFileKind::Sensor);
    if (!out.IsOpen())
        return true;
    m_line.Clear();
    rd::AppendSensorLine(m_line, profileClock, record);
    out.Write(m_line.Text());
    out.WriteLineEnd();
    MarkWritten(rd::AsciiFileKind::Sensor);
    return true;
}

bool CAsciiRecordWriter::OnLongStage(Record record) {
    if (!OpenOutput(rd::AsciiFileKind::Stage, rd::kOutputSensors))
        return false;
    auto& out = Output(rd::AsciiFileKind::Stage);
    if (!out.IsOpen())
        return true;
    m_line.Clear();
    rd::AppendStageLine(m_line, record);
    out.Write(m_line.Text());
    out.WriteLineEnd();
    MarkWritten(rd::AsciiFileKind::Stage);
    return true;
}

bool CAsciiRecordWriter::OnDiagnostics(Record record) {
    // Only four range files exist; beams past the fourth are not written.
    const int beams = std::min(rd::DiagnosticsBeams(record), rd::kRangeFileCount);
    for (int beam = 0; beam < beams; ++beam) {
        const auto kind = rd::RangeFileKind(beam);
        if (!OpenOutput(kind, rd::kOutputRange))
            return false;
        auto& out = Output(kind);
        if (!out.IsOpen())
            continue;
        m_line.Clear();
        rd::AppendRangeLine(m_line, record, beam);
        out.Write(m_line.Text());
        out.WriteLineEnd();
        MarkWritten(kind);
    }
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
    m_outputFiles.push_back(path);
    return true;
}

bool CAsciiRecordWriter::CloseOutputs() {
    bool ok = true;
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
