#pragma once

// The desktop program's CUiHost. The core calls it on the command thread; each
// request is carried to the window's thread: questions, message boxes and
// dialogs of values are shown there (window-modal, without a nested event
// loop) while the command thread waits for the answer; progress updates, the
// wait cursor, pane texts and notifications are posted and never block the
// caller. Called on the window's thread itself (at start-up), a request waits
// in a local event loop instead.

#include "platform/CUiHost.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QDialog;
class QWidget;

namespace rd::ui {
// "Deployment Files (*.dep) | *.dep; | All Files (*.*) | *.*; ||" as Qt's
// "Deployment Files (*.dep);;All Files (*)".
QString QtFileFilter(const std::string& filter);
// A message of the system: each "\r" a line break.
QString MessageText(const std::string& text);
} // namespace rd::ui

class CQtUiHost : public CUiHost {
public:
    using NotificationSink =
        std::function<void(int message, std::int64_t wParam, std::int64_t lParam)>;
    using PaneSink = std::function<void(int pane, const QString& text)>;

    CQtUiHost() = default;

    // The window dialogs belong to (window's thread).
    void SetParentWindow(QWidget* parent);
    QString ProgramName() const { return m_programName; }
    void SetProgramName(const QString& name) { m_programName = name; }
    // Where notifications and pane texts go; both run on the window's thread.
    void SetNotificationSink(NotificationSink sink);
    void SetPaneSink(PaneSink sink);

    // The window is gone: requests still waiting get the cautious answer
    // (No, Cancel), so the command thread can end.
    void Shutdown();

    // Any dialog for the command thread: make builds it on the window's
    // thread, taken reads its values there when it was accepted. Returns
    // whether it was.
    bool RunDialog(const std::function<QDialog*(QWidget* parent)>& make,
                   const std::function<void(QDialog*)>& taken);

    rd::UiAnswer ShowMessage(const std::string& text, rd::UiButtons buttons, rd::UiIcon icon,
                             bool topmost) override;
    std::unique_ptr<Progress> OpenProgress(const std::string& title, int steps,
                                           bool withCancel) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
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
    void SetPaneText(int pane, const std::string& text) override;

private:
    bool FileDialog(const rd::FileDialog& dialog, std::string& path, bool save);
    void PostToHost(std::function<void()> work);

    // Posted work runs as calls to this object: dropped once the host is gone.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    QPointer<QWidget> m_parent;
    QString m_programName = "VYR QRV Riverdesk";
    std::atomic<bool> m_windowGone{false};
    std::mutex m_sinkMutex;
    NotificationSink m_notificationSink;
    PaneSink m_paneSink;
};
