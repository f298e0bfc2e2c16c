#pragma once

// The command-line program's CUiHost. Messages go to stderr with the
// system's "\r" line separators as line breaks. Questions are answered Yes by
// --yes, asked on the terminal when stdin is one, and answered No otherwise.
// Progress windows are bars on stderr when stderr is a terminal and --quiet
// is off. Value dialogs take what the command preset from its options and
// count as Cancel when nothing was preset.

#include "platform/CUiHost.h"

#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct ConsoleHostOptions {
    bool yes = false;              // --yes
    bool quiet = false;            // --quiet
    bool stdinIsTerminal = false;  // questions may be asked
    bool stderrIsTerminal = false; // progress bars may be drawn
};

class ConsoleHost : public CUiHost {
public:
    // answers: where a terminal answer is read from (stdin when null).
    ConsoleHost(std::ostream& err, ConsoleHostOptions options, std::istream* answers = nullptr);

    rd::UiAnswer ShowMessage(const std::string& text, rd::UiButtons buttons,
                             rd::UiIcon icon = rd::UiIcon::None, bool topmost = false) override;
    std::unique_ptr<Progress> OpenProgress(const std::string& title, int steps,
                                           bool withCancel = true) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

    bool DeploymentDialog(rd::DeploymentDialogValues& values) override;
    bool NameCommentDialog(const std::string& title, rd::NameCommentDialogValues& values) override;
    bool SetClockDialog(rd::SetClockDialogValues& values) override;
    bool ConfirmDialog(const std::string& title, const std::string& text) override;
    bool SaveFileDialog(const rd::FileDialog& dialog, std::string& path) override;
    bool OpenFileDialog(const rd::FileDialog& dialog, std::string& path) override;
    bool Sdi12Dialog(rd::Sdi12DialogValues& values) override;
    bool ModbusDialog(int& address) override;
    bool NumberDialog(const rd::ValueDialog& dialog, double& value) override;

    void PostNotification(int message, std::int64_t wParam, std::int64_t lParam) override;
    void SendStatusText(int flag, const std::string& text) override;

    // Values the command's options give to the dialogs.
    void PresetDeployment(const rd::DeploymentDialogValues& values) { m_deployment = values; }
    void PresetNameComment(const rd::NameCommentDialogValues& values) { m_nameComment = values; }
    void PresetSetClock(const rd::SetClockDialogValues& values) { m_setClock = values; }
    void PresetSaveFile(const std::string& path) { m_saveFile = path; }
    void PresetOpenFile(const std::string& path) { m_openFile = path; }
    void PresetSdi12(const rd::Sdi12DialogValues& values) { m_sdi12 = values; }
    void PresetModbus(int address) { m_modbus = address; }
    void PresetNumber(double value) { m_number = value; }
    // The answer to one question, given by the command's options instead
    // of --yes or the terminal (the question is still printed).
    void PresetAnswer(const std::string& question, bool yes) { m_presetAnswers[question] = yes; }

    // The status texts sent so far (the modem session's lines), oldest first.
    std::vector<std::string> StatusLines() const;

    // Whether progress bars are drawn.
    bool ShowsProgress() const { return m_options.stderrIsTerminal && !m_options.quiet; }

private:
    bool Ask(const std::string& question, const char* yesWord, const char* noWord);
    // The text of a dialog that cannot be shown, with what was answered.
    void NoteUnanswered(const std::string& what);

    std::ostream& m_err;
    ConsoleHostOptions m_options;
    mutable std::mutex m_statusLock; // status texts come from other threads too
    std::vector<std::string> m_statusLines;
    std::istream* m_answers;

    std::optional<rd::DeploymentDialogValues> m_deployment;
    std::optional<rd::NameCommentDialogValues> m_nameComment;
    std::optional<rd::SetClockDialogValues> m_setClock;
    std::optional<std::string> m_saveFile;
    std::optional<std::string> m_openFile;
    std::optional<rd::Sdi12DialogValues> m_sdi12;
    std::optional<int> m_modbus;
    std::optional<double> m_number;
    std::map<std::string, bool> m_presetAnswers;
};

} // namespace cli
