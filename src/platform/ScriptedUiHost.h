#pragma once

// A CUiHost for tests: it records every message, question, progress line,
// wait cursor, dialog and notification, and answers from a script. With the
// script empty, questions get the cautious answer (No, Cancel) and dialogs
// are cancelled, so an unexpected question can never approve anything.
//
// Notifications may arrive from worker threads; WaitForNotification blocks on
// them with a time-out instead of sleeping.

#include "platform/CUiHost.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rd {

class ScriptedUiHost : public CUiHost {
public:
    struct MessageRecord {
        std::string text;
        UiButtons buttons = UiButtons::Ok;
        UiIcon icon = UiIcon::None;
        bool topmost = false;
        UiAnswer answer = UiAnswer::Ok;
    };
    struct Notification {
        int message = 0;
        std::int64_t wParam = 0;
        std::int64_t lParam = 0;
        std::string text; // status text only
    };

    ScriptedUiHost() = default;

    // ---- Script ----------------------------------------------------------
    void QueueAnswer(UiAnswer answer);
    // The answer when the queue is empty (default: the cautious one).
    void SetDefaultAnswer(std::optional<UiAnswer> answer) { m_defaultAnswer = answer; }
    // nullopt scripts a Cancel.
    void QueueDeploymentDialog(std::optional<DeploymentDialogValues> values);
    void QueueNameCommentDialog(std::optional<NameCommentDialogValues> values);
    void QueueSetClockDialog(std::optional<SetClockDialogValues> values);
    void QueueConfirmDialog(bool confirm);
    void QueueSaveFileDialog(std::optional<std::string> path);
    void QueueOpenFileDialog(std::optional<std::string> path);
    void QueueSdi12Dialog(std::optional<Sdi12DialogValues> values);
    void QueueModbusDialog(std::optional<int> address);
    void QueueNumberDialog(std::optional<double> value);
    // The progress window's Cancel is pressed as soon as a progress text
    // containing this appears (empty: never).
    void PressCancelOnProgressText(const std::string& fragment);

    // ---- What happened -----------------------------------------------------
    std::vector<MessageRecord> Messages() const;
    // Every message, progress title/text, dialog and status line, in order,
    // as "kind: text" lines (kinds: message, progress, progress-text, dialog,
    // status, wait).
    std::vector<std::string> Log() const;
    bool LogContains(const std::string& fragment) const;
    std::vector<Notification> Notifications() const;
    int WaitCursorDepth() const;
    int WaitCursorBegins() const;
    std::string LastProgressText() const;
    int ProgressPos() const;
    int ProgressRange() const;
    bool ProgressOpen() const;

    // Waits until a notification satisfying pred has arrived; false on time-out.
    bool WaitForNotification(const std::function<bool(const Notification&)>& pred,
                             std::chrono::milliseconds timeout);
    // Waits until at least `count` notifications of this message have arrived.
    bool WaitForNotificationCount(int message, std::size_t count,
                                  std::chrono::milliseconds timeout);
    std::size_t CountNotifications(int message) const;
    // The text a status pane shows now ("" before any was written); every
    // write is also in Log() as "pane N: text".
    std::string PaneText(int pane) const;
    // The last file dialog asked for (title, filter, proposed name).
    std::optional<FileDialog> LastFileDialog() const;

    // ---- CUiHost -----------------------------------------------------------
    UiAnswer ShowMessage(const std::string& text, UiButtons buttons, UiIcon icon,
                         bool topmost) override;
    std::unique_ptr<Progress> OpenProgress(const std::string& title, int steps,
                                           bool withCancel) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    bool DeploymentDialog(DeploymentDialogValues& values) override;
    bool NameCommentDialog(const std::string& title, NameCommentDialogValues& values) override;
    bool SetClockDialog(SetClockDialogValues& values) override;
    bool ConfirmDialog(const std::string& title, const std::string& text) override;
    bool SaveFileDialog(const FileDialog& dialog, std::string& path) override;
    bool OpenFileDialog(const FileDialog& dialog, std::string& path) override;
    bool Sdi12Dialog(Sdi12DialogValues& values) override;
    bool ModbusDialog(int& address) override;
    bool NumberDialog(const ValueDialog& dialog, double& value) override;
    void PostNotification(int message, std::int64_t wParam, std::int64_t lParam) override;
    void SendStatusText(int flag, const std::string& text) override;
    void SetPaneText(int pane, const std::string& text) override;

private:
    class ScriptedProgress;
    friend class ScriptedProgress;

    void AddLog(const std::string& kind, const std::string& text);
    template <class T> static bool Take(std::deque<std::optional<T>>& queue, T& out) {
        if (queue.empty())
            return false;
        std::optional<T> next = std::move(queue.front());
        queue.pop_front();
        if (!next)
            return false;
        out = std::move(*next);
        return true;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_notified;
    std::deque<UiAnswer> m_answers;
    std::optional<UiAnswer> m_defaultAnswer;
    std::deque<std::optional<DeploymentDialogValues>> m_deploymentDialogs;
    std::deque<std::optional<NameCommentDialogValues>> m_nameCommentDialogs;
    std::deque<std::optional<SetClockDialogValues>> m_setClockDialogs;
    std::deque<std::optional<bool>> m_confirmDialogs;
    std::deque<std::optional<std::string>> m_saveFileDialogs;
    std::deque<std::optional<std::string>> m_openFileDialogs;
    std::deque<std::optional<Sdi12DialogValues>> m_sdi12Dialogs;
    std::deque<std::optional<int>> m_modbusDialogs;
    std::deque<std::optional<double>> m_numberDialogs;
    std::string m_cancelFragment;

    std::vector<MessageRecord> m_messages;
    std::vector<std::string> m_log;
    std::vector<Notification> m_notifications;
    int m_waitDepth = 0;
    int m_waitBegins = 0;
    bool m_progressOpen = false;
    bool m_cancelPressed = false;
    std::string m_progressText;
    int m_progressPos = 0;
    int m_progressRange = 0;
    std::map<int, std::string> m_panes;
    std::optional<FileDialog> m_lastFileDialog;
};

} // namespace rd
