#pragma once

// The terminal dialog: the display of everything on the line, the options
// (echo, binary display, hexadecimal command lines), the command line, the
// command file, the log file, the break, "Clear All" and "Done".
//
// The dialog lives on the window's thread and never touches the line: what
// goes to the port (typed keys, command lines, command files, the break, the
// stop of the reader) is handed to the requester, which runs it on the
// command thread. What arrives is shown by the session into a display queue
// that the dialog takes over on a timer (at most 25 times a second).

#include "terminal/TerminalSession.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class CTermREdit;
class CUiHost;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace rd::terminal {
class TerminalDisplayQueue;
}

class CTermDlg : public QDialog {
    Q_OBJECT
public:
    using Request = std::function<void(rd::terminal::TerminalSession&)>;
    using Requester = std::function<void(Request)>;

    // session and queue: the running terminal (null: a dialog without a line,
    // which only shows what it is given). host: file dialogs and messages.
    CTermDlg(rd::terminal::TerminalSession* session, rd::terminal::TerminalDisplayQueue* queue,
             CUiHost& host, Requester requester, QWidget* parent = nullptr);

    CTermREdit* Display() const { return m_display; }
    QLineEdit* CommandLine() const { return m_command; }
    // "Done" pressed: the reader is being stopped.
    bool Closing() const { return m_closing; }

    // The buttons' work, also for tests.
    void SendCommandLine();
    void PlayCommandFile();
    void ToggleLog();
    void SendBreak();
    void ClearAll();
    // "Done": the reader is told to stop; the dialog closes once it has.
    void Finish();

    // Every way of closing (Escape, the window's close box) goes through
    // "Done".
    void done(int result) override;

private:
    void Send(Request request);
    void OptionsChanged();
    void Repaint();
    void UpdateTitle();
    void SetControlsEnabled(bool enabled);
    void StopFinished(bool stopped);

    rd::terminal::TerminalSession* m_session;
    rd::terminal::TerminalDisplayQueue* m_queue;
    CUiHost& m_host;
    Requester m_requester;
    QTimer m_repaint;
    bool m_closing = false;
    bool m_stopped = false;
    bool m_portLostShown = false;
    bool m_asking = false;

    CTermREdit* m_display = nullptr;
    QCheckBox* m_echo = nullptr;
    QCheckBox* m_binary = nullptr;
    QCheckBox* m_hex = nullptr;
    QLineEdit* m_command = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_commandFile = nullptr;
    QPushButton* m_log = nullptr;
    QPushButton* m_break = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_done = nullptr;
};
