#pragma once

// The ASCII converter as a record consumer: writes the .dat, .sen, .stg and
// .ra1 to .ra4 lines of the records the walk hands over, opening each file on
// first use, and lends its files to the header writer.

#include "data/AsciiFormat.h"
#include "data/AsciiOutputs.h"
#include "data/PdRecordConsumer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CAsciiRecordWriter final : public IPdRecordConsumer {
public:
    // Outputs are named baseName + extension; selection holds rd::kOutput*
    // bits. A path that is the input file (device and inode) is refused.
    void Begin(const std::string& baseName, unsigned selection, std::uint64_t inputDevice,
               std::uint64_t inputInode);

    bool OnVelocityProfile(Record record, int beams, int cells) override;
    bool OnAttitudeProfile(Record record, int beams, int cells) override;
    bool OnDischarge(Record record) override;
    bool OnSensorStage(Record record, const rd::CalendarTime& profileClock) override;
    bool OnLongStage(Record record) override;
    bool OnDiagnostics(Record record) override;

    // Ends a velocity line left open for a discharge record.
    void EndVelocityLine();

    // Creates the file of this kind if its selection bit is set and it is not
    // open yet; false (with FileError set) when that fails.
    bool OpenOutput(rd::AsciiFileKind kind, unsigned selectionBit);
    rd::AsciiOutputFile& Output(rd::AsciiFileKind kind) {
        return m_outputs[static_cast<std::size_t>(kind)];
    }
    bool Written(rd::AsciiFileKind kind) const { return m_written[static_cast<std::size_t>(kind)]; }
    // Flushes and closes every file; false (FileError set) when a write failed.
    bool CloseOutputs();
    // After a cancelled walk: closes and deletes what this run created, and a
    // header left from an earlier run when this run replaced its data files.
    void RemoveOutputsOfCancelledRun();

    const std::string& FileError() const { return m_fileError; }
    void SetFileError(const std::string& text) { m_fileError = text; }
    const std::vector<std::string>& OutputFiles() const { return m_outputFiles; }

private:
    enum class LineEnd {
        Ended,             // a whole line
        LeftOpen,          // a velocity line a discharge record may complete
        CompletesOpenLine, // the discharge part of an open velocity line
    };
    // One line of `kind`, the file opened on first use; false when it cannot
    // be created (nothing is written while the output is not selected).
    bool WriteLine(rd::AsciiFileKind kind, unsigned selectionBit, LineEnd lineEnd,
                   const std::function<void(rd::AsciiLine&)>& fill);
    bool IsInputFile(const std::string& path) const;
    void MarkWritten(rd::AsciiFileKind kind) { m_written[static_cast<std::size_t>(kind)] = true; }

    std::string m_baseName;
    unsigned m_selection = 0;
    std::uint64_t m_inputDevice = 0;
    std::uint64_t m_inputInode = 0;
    std::array<rd::AsciiOutputFile, rd::kAsciiFileKindCount> m_outputs;
    std::array<bool, rd::kAsciiFileKindCount> m_written{};
    bool m_velocityLineOpen = false;
    rd::AsciiLine m_line;
    std::string m_fileError;
    std::vector<std::string> m_outputFiles;
};
