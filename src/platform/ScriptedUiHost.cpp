/*
 * Implements a test CUiHost that answers from per-kind FIFO queues and records everything in
 * members guarded by one mutex. Each question or dialog pops the front of its own queue. An empty
 * queue, or a nullopt entry, gives the cautious answer or a cancelled dialog. Progress windows are
 * ScriptedProgress objects that write straight into the host's fields under the same lock, so the
 * host must outlive every progress it hands out. Posted notifications and status texts wake a
 * condition variable after the lock is released, which lets WaitForNotification callers on other
 * threads see them.
 */
#include "platform/ScriptedUiHost.h"

#include <algorithm>

namespace rd {

namespace {

// Used only when neither the queue nor SetDefaultAnswer supplies an answer. A lone Ok can only be
// acknowledged; otherwise the refusing button is chosen. The final return covers values outside
// the three listed.
UiAnswer CautiousAnswer(UiButtons buttons) {
    switch (buttons) {
    case UiButtons::Ok:
        return UiAnswer::Ok;
    case UiButtons::OkCancel:
        return UiAnswer::Cancel;
    case UiButtons::YesNo:
        return UiAnswer::No;
    }
    return UiAnswer::Cancel;
}

} // namespace

// Holds a reference to the host, not ownership. All its state except m_closed lives in the host,
// so the host's getters such as ProgressPos and LastProgressText see it.
class ScriptedUiHost::ScriptedProgress : public CUiHost::Progress {
public:
    explicit ScriptedProgress(ScriptedUiHost& host) : m_host(host) {}
    // Closing in the destructor means a progress dropped without Close still logs "progress:
    // closed" and clears ProgressOpen.
    ~ScriptedProgress() override { Close(); }

    void SetTitle(const std::string& title) override { m_host.AddLog("progress", title); }
    void SetText(const std::string& text) override {
        // Locks directly rather than through AddLog, so the log line, the stored text and the
        // cancel check all happen under one lock.
        std::lock_guard<std::mutex> guard(m_host.m_lock);
        m_host.m_log.push_back("progress-text: " + text);
        m_host.m_progressText = text;
        // The press sticks: once a text containing the fragment appears, CancelPressed stays true
        // until ResetCancel or the next OpenProgress, even if later texts do not match. For
        // example, the fragment "Block 3" matches "Reading Block 3 of 9".
        if (!m_host.m_cancelFragment.empty() &&
            text.find(m_host.m_cancelFragment) != std::string::npos)
            m_host.m_cancelPressed = true;
    }
    void SetRange(int steps) override {
        std::lock_guard<std::mutex> guard(m_host.m_lock);
        m_host.m_progressRange = steps;
    }
    void SetPos(int pos) override {
        std::lock_guard<std::mutex> guard(m_host.m_lock);
        m_host.m_progressPos = pos;
    }
    void Step() override {
        std::lock_guard<std::mutex> guard(m_host.m_lock);
        // No upper bound is applied, so the position may go past the range.
        ++m_host.m_progressPos;
    }
    bool CancelPressed() override {
        std::lock_guard<std::mutex> guard(m_host.m_lock);
        return m_host.m_cancelPressed;
    }
    void ResetCancel() override {
        std::lock_guard<std::mutex> guard(m_host.m_lock);
        m_host.m_cancelPressed = false;
    }
    void Close() override {
        // m_closed makes a second call a no-op, such as an explicit Close followed by the
        // destructor, so "closed" is logged once per progress.
        if (m_closed)
            return;
        m_closed = true;
        std::lock_guard<std::mutex> guard(m_host.m_lock);
        m_host.m_progressOpen = false;
        m_host.m_log.push_back("progress: closed");
    }

private:
    ScriptedUiHost& m_host;
    bool m_closed = false;
};

void ScriptedUiHost::AddLog(const std::string& kind, const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back(kind + ": " + text);
}

void ScriptedUiHost::QueueAnswer(UiAnswer answer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers.push_back(answer);
}
void ScriptedUiHost::QueueDeploymentDialog(std::optional<DeploymentDialogValues> values) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_deploymentDialogs.push_back(std::move(values));
}
void ScriptedUiHost::QueueNameCommentDialog(std::optional<NameCommentDialogValues> values) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nameCommentDialogs.push_back(std::move(values));
}
void ScriptedUiHost::QueueSetClockDialog(std::optional<SetClockDialogValues> values) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_setClockDialogs.push_back(std::move(values));
}
void ScriptedUiHost::QueueConfirmDialog(bool confirm) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_confirmDialogs.push_back(confirm);
}
void ScriptedUiHost::QueueSaveFileDialog(std::optional<std::string> path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_saveFileDialogs.push_back(std::move(path));
}
void ScriptedUiHost::QueueOpenFileDialog(std::optional<std::string> path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_openFileDialogs.push_back(std::move(path));
}
void ScriptedUiHost::QueueSdi12Dialog(std::optional<Sdi12DialogValues> values) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sdi12Dialogs.push_back(std::move(values));
}
void ScriptedUiHost::QueueModbusDialog(std::optional<int> address) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_modbusDialogs.push_back(address);
}
void ScriptedUiHost::QueueNumberDialog(std::optional<double> value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_numberDialogs.push_back(value);
}
void ScriptedUiHost::PressCancelOnProgressText(const std::string& fragment) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cancelFragment = fragment;
}

std::vector<ScriptedUiHost::MessageRecord> ScriptedUiHost::Messages() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}
std::vector<std::string> ScriptedUiHost::Log() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_log;
}
bool ScriptedUiHost::LogContains(const std::string& fragment) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // A substring match over every logged line, so "Set Clock" finds "dialog: Set Clock".
    return std::any_of(m_log.begin(), m_log.end(), [&](const std::string& line) {
        return line.find(fragment) != std::string::npos;
    });
}
std::vector<ScriptedUiHost::Notification> ScriptedUiHost::Notifications() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_notifications;
}
int ScriptedUiHost::WaitCursorDepth() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waitDepth;
}
int ScriptedUiHost::WaitCursorBegins() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waitBegins;
}
std::string ScriptedUiHost::LastProgressText() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_progressText;
}
int ScriptedUiHost::ProgressPos() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_progressPos;
}
int ScriptedUiHost::ProgressRange() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_progressRange;
}
bool ScriptedUiHost::ProgressOpen() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_progressOpen;
}

bool ScriptedUiHost::WaitForNotification(const std::function<bool(const Notification&)>& pred,
                                         std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    // wait_for with a predicate tests before sleeping, so a notification that arrived before the
    // call gives true at once. Spurious wakeups only re-test, and the result is the predicate's
    // value when the wait ends, false on time-out.
    return m_notified.wait_for(guard, timeout, [&] {
        return std::any_of(m_notifications.begin(), m_notifications.end(), pred);
    });
}

bool ScriptedUiHost::WaitForNotificationCount(int message, std::size_t count,
                                              std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    // Only notifications with this message id count. For example, asking for 2 while one has
    // arrived waits until a second comes or the time runs out.
    return m_notified.wait_for(guard, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(
                   m_notifications.begin(), m_notifications.end(),
                   [&](const Notification& n) { return n.message == message; })) >= count;
    });
}

std::size_t ScriptedUiHost::CountNotifications(int message) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<std::size_t>(
        std::count_if(m_notifications.begin(), m_notifications.end(),
                      [&](const Notification& n) { return n.message == message; }));
}

UiAnswer ScriptedUiHost::ShowMessage(const std::string& text, UiButtons buttons, UiIcon icon,
                                     bool topmost) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The fallback is worked out first; a queued answer overrides it and is consumed, so each
    // queued answer serves exactly one message.
    UiAnswer answer = m_defaultAnswer.value_or(CautiousAnswer(buttons));
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    // The answer actually given is recorded, so a test can check both the question and the reply.
    m_messages.push_back({text, buttons, icon, topmost, answer});
    m_log.push_back("message: " + text);
    return answer;
}

std::unique_ptr<CUiHost::Progress> ScriptedUiHost::OpenProgress(const std::string& title, int steps,
                                                                bool /*withCancel*/) {
    {
        // Every progress field is reset, including a pending cancel, so nothing from an earlier
        // progress carries into this one.
        std::lock_guard<std::mutex> guard(m_lock);
        m_progressOpen = true;
        m_cancelPressed = false;
        m_progressRange = steps;
        m_progressPos = 0;
        m_progressText.clear();
        m_log.push_back("progress: " + title);
    }
    return std::make_unique<ScriptedProgress>(*this);
}

void ScriptedUiHost::BeginWaitCursor() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_waitDepth;
    ++m_waitBegins;
}
void ScriptedUiHost::EndWaitCursor() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The depth never goes below zero, so an unmatched End is absorbed. WaitCursorBegins still
    // counts every Begin.
    if (m_waitDepth > 0)
        --m_waitDepth;
}

bool ScriptedUiHost::DeploymentDialog(DeploymentDialogValues& values) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Logged before taking, so a dialog asked for with nothing queued still shows in Log().
    m_log.push_back("dialog: Deployment");
    return Take(m_deploymentDialogs, values);
}
bool ScriptedUiHost::NameCommentDialog(const std::string& title, NameCommentDialogValues& values) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back("dialog: " + title);
    return Take(m_nameCommentDialogs, values);
}
bool ScriptedUiHost::SetClockDialog(SetClockDialogValues& values) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back("dialog: Set Clock");
    return Take(m_setClockDialogs, values);
}
bool ScriptedUiHost::ConfirmDialog(const std::string& title, const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back("dialog: " + title);
    m_log.push_back("confirm-text: " + text);
    bool confirm = false;
    // A queued false refuses, and so does an empty queue, which leaves confirm false; only a
    // queued true confirms.
    return Take(m_confirmDialogs, confirm) && confirm;
}
bool ScriptedUiHost::SaveFileDialog(const FileDialog& dialog, std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Stored even when the dialog is cancelled, so a test can check what the code offered.
    m_lastFileDialog = dialog;
    m_log.push_back("dialog: " + dialog.title);
    return Take(m_saveFileDialogs, path);
}
bool ScriptedUiHost::OpenFileDialog(const FileDialog& dialog, std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastFileDialog = dialog;
    m_log.push_back("dialog: " + dialog.title);
    return Take(m_openFileDialogs, path);
}
bool ScriptedUiHost::Sdi12Dialog(Sdi12DialogValues& values) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back("dialog: SDI-12");
    return Take(m_sdi12Dialogs, values);
}
bool ScriptedUiHost::ModbusDialog(int& address) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back("dialog: MODBUS");
    // On a cancel the caller's address is left untouched, since Take writes out only for a queued
    // value.
    return Take(m_modbusDialogs, address);
}
bool ScriptedUiHost::NumberDialog(const ValueDialog& dialog, double& value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back("dialog: " + dialog.title);
    return Take(m_numberDialogs, value);
}

void ScriptedUiHost::PostNotification(int message, std::int64_t wParam, std::int64_t lParam) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The text field stays empty for posted messages; only SendStatusText fills it.
        m_notifications.push_back({message, wParam, lParam, {}});
    }
    // Notified after the lock is released, so a woken waiter can take the lock at once.
    m_notified.notify_all();
}

void ScriptedUiHost::SendStatusText(int flag, const std::string& text) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Status text joins the notification list under kWmStatusText with flag as wParam, so
        // tests can wait for it like a posted message.
        m_notifications.push_back({kWmStatusText, flag, 0, text});
        m_log.push_back("status: " + text);
    }
    m_notified.notify_all();
}

void ScriptedUiHost::SetPaneText(int pane, const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A later write replaces the pane's text; the log keeps the whole history.
    m_panes[pane] = text;
    m_log.push_back("pane " + std::to_string(pane) + ": " + text);
}

std::string ScriptedUiHost::PaneText(int pane) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_panes.find(pane);
    // Uses find rather than operator[], so reading an unwritten pane inserts nothing and the
    // method can stay const.
    return it == m_panes.end() ? std::string() : it->second;
}

std::optional<FileDialog> ScriptedUiHost::LastFileDialog() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastFileDialog;
}

} // namespace rd
