/*
 * ConsoleHost stands in for the desktop user interface on a console, and messages and questions go
 * to stderr. Yes/no answers come from a preset, from --yes, or from lines read off the answer
 * stream. Each dialog returns only a value preset for it; otherwise it reports the dialog as
 * cancelled. Progress windows become ConsoleProgress objects that redraw one stderr line and treat
 * Ctrl+C as the cancel button. Status texts are kept in a list guarded by a mutex and are printed
 * unless quiet.
 */
#include "ConsoleHost.h"

#include "Interrupt.h"

#include "Cli.h"

#include <algorithm>
#include <iostream>
#include <mutex>

namespace cli {

namespace {

constexpr int kBarWidth = 30;

// A progress window as one line on stderr, redrawn in place.
class ConsoleProgress : public CUiHost::Progress {
public:
    // Draws at once, so a progress with no later updates still shows its title.
    ConsoleProgress(std::ostream& err, bool draw, std::string title, int steps)
        : m_err(err), m_draw(draw), m_title(std::move(title)), m_steps(std::max(steps, 0)) {
        Draw();
    }
    ~ConsoleProgress() override { Close(); }

    void SetTitle(const std::string& title) override {
        m_title = title;
        Draw();
    }
    void SetText(const std::string& text) override {
        // Only the first line of a progress text fits beside the bar.
        m_text = text.substr(0, text.find('\r'));
        Draw();
    }
    void SetRange(int steps) override {
        // The position is pulled down into a shrunken range so the bar never passes 100%.
        m_steps = std::max(steps, 0);
        m_pos = std::min(m_pos, m_steps);
        Draw();
    }
    void SetPos(int pos) override {
        m_pos = std::clamp(pos, 0, m_steps);
        Draw();
    }
    void Step() override { SetPos(m_pos + 1); }
    // There is no Cancel button: Ctrl+C during a transfer is the press.
    bool CancelPressed() override { return InterruptRequested(); }
    void ResetCancel() override {}
    void Close() override {
        // Ends the redrawn line with a newline only if something was drawn, and at most once,
        // since the destructor calls Close again.
        if (m_drawn && !m_closed)
            m_err << "\n" << std::flush;
        m_closed = true;
    }

private:
    void Draw() {
        if (!m_draw || m_closed)
            return;
        // Integer arithmetic: position 5 of 20 fills 5*30/20 = 7 cells and shows 25%; with no
        // steps the bar stays empty.
        const int filled = m_steps > 0 ? m_pos * kBarWidth / m_steps : 0;
        const int percent = m_steps > 0 ? m_pos * 100 / m_steps : 0;
        std::string line = "\r" + m_title;
        if (!m_text.empty())
            line += ": " + m_text;
        line += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') + "] " +
                std::to_string(percent) + "%\x1b[K";
        m_err << line << std::flush;
        m_drawn = true;
    }

    std::ostream& m_err;
    bool m_draw;
    std::string m_title;
    std::string m_text;
    int m_steps;
    int m_pos = 0;
    bool m_drawn = false;
    bool m_closed = false;
};

} // namespace

// With no answer stream given, answers are read from standard input.
ConsoleHost::ConsoleHost(std::ostream& err, ConsoleHostOptions options, std::istream* answers)
    : m_err(err), m_options(options), m_answers(answers ? answers : &std::cin) {}

// The question is printed first. It is then answered by the first rule that applies: a preset
// answer for this exact text, then --yes, then a no when stdin is not a terminal, otherwise the
// prompt. Replies are compared case-insensitively with the whole word or its first letter, e.g.
// "y" or "YES" for Yes. Other replies repeat the prompt, and end of input answers no.
bool ConsoleHost::Ask(const std::string& question, const char* yesWord, const char* noWord) {
    m_err << WithLineBreaks(question) << "\n";
    if (const auto preset = m_presetAnswers.find(question); preset != m_presetAnswers.end()) {
        m_err << "(" << (preset->second ? yesWord : noWord) << ": command option)\n";
        return preset->second;
    }
    if (m_options.yes) {
        m_err << "(" << yesWord << ": --yes)\n";
        return true;
    }
    if (!m_options.stdinIsTerminal) {
        m_err << "(" << noWord << ": no terminal to ask on; --yes answers " << yesWord << ")\n";
        return false;
    }
    for (;;) {
        m_err << "[" << yesWord << "/" << noWord << "] " << std::flush;
        std::string line;
        if (!std::getline(*m_answers, line))
            return false;
        std::transform(line.begin(), line.end(), line.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string yes(yesWord), no(noWord);
        std::transform(yes.begin(), yes.end(), yes.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::transform(no.begin(), no.end(), no.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (line == yes || (!line.empty() && line == yes.substr(0, 1)))
            return true;
        if (line == no || (!line.empty() && line == no.substr(0, 1)))
            return false;
    }
}

rd::UiAnswer ConsoleHost::ShowMessage(const std::string& text, rd::UiButtons buttons, rd::UiIcon,
                                      bool) {
    // Only Yes/No and OK/Cancel ask a question; an Ok-only message is printed and answered Ok.
    switch (buttons) {
    case rd::UiButtons::YesNo:
        return Ask(text, "Yes", "No") ? rd::UiAnswer::Yes : rd::UiAnswer::No;
    case rd::UiButtons::OkCancel:
        return Ask(text, "OK", "Cancel") ? rd::UiAnswer::Ok : rd::UiAnswer::Cancel;
    case rd::UiButtons::Ok:
        break;
    }
    m_err << WithLineBreaks(text) << "\n";
    return rd::UiAnswer::Ok;
}

std::unique_ptr<CUiHost::Progress> ConsoleHost::OpenProgress(const std::string& title, int steps,
                                                             bool) {
    return std::make_unique<ConsoleProgress>(m_err, ShowsProgress(), title, steps);
}

void ConsoleHost::NoteUnanswered(const std::string& what) {
    m_err << what << ": no value given on the command line (cancelled)\n";
}

// Copies a value preset on the command line into the dialog's output and reports whether there was
// one; with none, the output is left untouched.
template <typename T> static bool TakePreset(const std::optional<T>& preset, T& out) {
    if (!preset)
        return false;
    out = *preset;
    return true;
}

bool ConsoleHost::DeploymentDialog(rd::DeploymentDialogValues& values) {
    if (TakePreset(m_deployment, values))
        return true;
    NoteUnanswered("Deployment");
    return false;
}

bool ConsoleHost::NameCommentDialog(const std::string& title, rd::NameCommentDialogValues& values) {
    if (TakePreset(m_nameComment, values))
        return true;
    NoteUnanswered(title);
    return false;
}

bool ConsoleHost::SetClockDialog(rd::SetClockDialogValues& values) {
    if (TakePreset(m_setClock, values))
        return true;
    NoteUnanswered("Set Clock");
    return false;
}

bool ConsoleHost::ConfirmDialog(const std::string& title, const std::string& text) {
    m_err << title << "\n";
    return Ask(text, "Confirm", "Cancel");
}

bool ConsoleHost::SaveFileDialog(const rd::FileDialog& dialog, std::string& path) {
    if (TakePreset(m_saveFile, path))
        return true;
    NoteUnanswered(dialog.title);
    return false;
}

bool ConsoleHost::OpenFileDialog(const rd::FileDialog& dialog, std::string& path) {
    if (TakePreset(m_openFile, path))
        return true;
    NoteUnanswered(dialog.title);
    return false;
}

bool ConsoleHost::Sdi12Dialog(rd::Sdi12DialogValues& values) {
    if (TakePreset(m_sdi12, values))
        return true;
    NoteUnanswered("SDI-12 address");
    return false;
}

bool ConsoleHost::ModbusDialog(int& address) {
    if (TakePreset(m_modbus, address))
        return true;
    NoteUnanswered("MODBUS address");
    return false;
}

bool ConsoleHost::NumberDialog(const rd::ValueDialog& dialog, double& value) {
    if (TakePreset(m_number, value))
        return true;
    NoteUnanswered(dialog.title);
    return false;
}

void ConsoleHost::PostNotification(int, std::int64_t, std::int64_t) {
    // Records and stream errors are the commands' business (they read the
    // link's counters); there is no main window to tell.
}

// Every status text is stored, also with --quiet, which only stops the printing. The lock lets
// other threads add lines while StatusLines copies them.
void ConsoleHost::SendStatusText(int, const std::string& text) {
    std::lock_guard guard(m_statusLock);
    m_statusLines.push_back(text);
    if (!m_options.quiet)
        m_err << WithLineBreaks(text) << "\n";
}

std::vector<std::string> ConsoleHost::StatusLines() const {
    std::lock_guard guard(m_statusLock);
    return m_statusLines;
}

} // namespace cli
