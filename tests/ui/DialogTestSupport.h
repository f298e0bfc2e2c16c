#pragma once

// Test support for the dialogs: a CUiHost that shows real message boxes on
// the window's thread (so tests find and click them), a command runner on a
// thread of its own, and a watcher that answers message boxes as they appear.

#include "app/ui/ICommandRunner.h"
#include "platform/CUiHost.h"

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rd::test {

// Messages and questions are real QMessageBoxes; file dialogs and the number
// dialog take preset answers (Cancel without one); progress windows never
// cancel.
class QtTestHost : public CUiHost {
public:
    rd::UiAnswer ShowMessage(const std::string& text, rd::UiButtons buttons, rd::UiIcon icon,
                             bool topmost) override;
    std::unique_ptr<Progress> OpenProgress(const std::string& title, int steps,
                                           bool withCancel) override;
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    bool DeploymentDialog(rd::DeploymentDialogValues&) override { return false; }
    bool NameCommentDialog(const std::string&, rd::NameCommentDialogValues&) override {
        return false;
    }
    bool SetClockDialog(rd::SetClockDialogValues&) override { return false; }
    bool ConfirmDialog(const std::string&, const std::string&) override { return false; }
    bool SaveFileDialog(const rd::FileDialog& dialog, std::string& path) override;
    bool OpenFileDialog(const rd::FileDialog& dialog, std::string& path) override;
    bool Sdi12Dialog(rd::Sdi12DialogValues&) override { return false; }
    bool ModbusDialog(int&) override { return false; }
    bool NumberDialog(const rd::ValueDialog& dialog, double& value) override;
    void PostNotification(int, std::int64_t, std::int64_t) override {}
    void SendStatusText(int, const std::string&) override {}

    void PresetSaveFile(std::string path) { m_savePath = std::move(path); }
    void PresetOpenFile(std::string path) { m_openPath = std::move(path); }
    void PresetNumber(std::optional<double> value) { m_number = value; }
    std::vector<std::string> NumberDialogTitles() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_savePath;
    std::optional<std::string> m_openPath;
    std::optional<double> m_number;
    std::vector<std::string> m_numberTitles;
};

// Runs work on a thread of its own, one procedure at a time; done goes back
// to the window's thread.
class ThreadCommandRunner : public ICommandRunner {
public:
    ThreadCommandRunner();
    ~ThreadCommandRunner() override;
    bool Run(std::function<void()> work, std::function<void()> done = {}) override;
    bool Busy() const override { return m_busy; }
    bool OnCommandThread() const override { return QThread::currentThread() == m_thread; }

private:
    QThread* m_thread;
    QObject* m_worker;
    std::atomic<bool> m_busy{false};
};

// Answers every message box that appears (checked every 20 ms, nested event
// loops included) by clicking the button with the given text ("&Yes", "OK"...
// compared without '&'), and keeps the texts it saw.
class MessageBoxWatcher : public QObject {
public:
    explicit MessageBoxWatcher(QString button = QStringLiteral("OK"));
    void SetButton(QString button) { m_button = std::move(button); }
    // Texts seen so far, "\n" for line breaks.
    QStringList Texts() const { return m_texts; }
    bool Saw(const QString& part) const;
    void Clear() { m_texts.clear(); }

private:
    void Check();
    QTimer m_timer;
    QString m_button;
    QStringList m_texts;
};

// Waits (processing events) until condition holds; false after timeoutMs.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 30000);

} // namespace rd::test
