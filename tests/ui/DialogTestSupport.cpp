/*
 * Implements the test host, command runner and message-box watcher declared alongside. ShowMessage
 * builds a real QMessageBox inside RunOnGuiThread, so MessageBoxWatcher, polling the GUI thread's
 * top-level widgets, can find and click it. The clicked standard button is then mapped back to a
 * UiAnswer. File and number dialogs only read presets under m_mutex. ThreadCommandRunner queues
 * work to a QObject living on its own QThread and posts done back to the GUI thread, where it
 * clears its busy flag. WaitFor spins the event loop so that posted callbacks and boxes are served
 * while a test waits.
 */
#include "DialogTestSupport.h"

#include "app/ui/GuiThread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>

namespace rd::test {

namespace {

// Progress window that shows nothing and never reports Cancel, so a procedure polling
// CancelPressed always runs to its end.
class NullProgress : public CUiHost::Progress {
public:
    void SetTitle(const std::string&) override {}
    void SetText(const std::string&) override {}
    void SetRange(int) override {}
    void SetPos(int) override {}
    void Step() override {}
    bool CancelPressed() override { return false; }
    void ResetCancel() override {}
    void Close() override {}
};

} // namespace

rd::UiAnswer QtTestHost::ShowMessage(const std::string& text, rd::UiButtons buttons, rd::UiIcon,
                                     bool) {
    rd::UiAnswer answer = rd::UiAnswer::Ok;
    // The box is created and run inside RunOnGuiThread so that it becomes a top-level widget of
    // the GUI thread, where the watcher looks. Its result reaches answer through the captured
    // reference.
    rd::ui::RunOnGuiThread([&] {
        QString shown = QString::fromStdString(text);
        // Carriage returns become newlines, so a text such as "a\rb" shows on two lines and is
        // recorded by the watcher with "\n".
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QMessageBox box;
        box.setText(shown);
        switch (buttons) {
        case rd::UiButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case rd::UiButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case rd::UiButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        }
        // exec() runs a nested event loop until a button ends it. Any result not listed, Ok
        // included, maps to UiAnswer::Ok.
        switch (box.exec()) {
        case QMessageBox::Cancel:
            answer = rd::UiAnswer::Cancel;
            break;
        case QMessageBox::Yes:
            answer = rd::UiAnswer::Yes;
            break;
        case QMessageBox::No:
            answer = rd::UiAnswer::No;
            break;
        default:
            answer = rd::UiAnswer::Ok;
        }
    });
    return answer;
}

// Title, step count and cancel flag are ignored; each call gets a fresh NullProgress.
std::unique_ptr<CUiHost::Progress> QtTestHost::OpenProgress(const std::string&, int, bool) {
    return std::make_unique<NullProgress>();
}

bool QtTestHost::SaveFileDialog(const rd::FileDialog&, std::string& path) {
    std::lock_guard lock(m_mutex);
    // Without a preset the dialog counts as cancelled and path is left unchanged.
    if (!m_savePath)
        return false;
    path = *m_savePath;
    return true;
}

bool QtTestHost::OpenFileDialog(const rd::FileDialog&, std::string& path) {
    std::lock_guard lock(m_mutex);
    if (!m_openPath)
        return false;
    path = *m_openPath;
    return true;
}

bool QtTestHost::NumberDialog(const rd::ValueDialog& dialog, double& value) {
    std::lock_guard lock(m_mutex);
    // The title is recorded before the preset is checked, so NumberDialogTitles also lists calls
    // that returned false.
    m_numberTitles.push_back(dialog.title);
    if (!m_number)
        return false;
    value = *m_number;
    return true;
}

std::vector<std::string> QtTestHost::NumberDialogTitles() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock.
    return m_numberTitles;
}

ThreadCommandRunner::ThreadCommandRunner() : m_thread(new QThread), m_worker(new QObject) {
    // The worker has no parent and is moved to m_thread, so lambdas queued to it run on that
    // thread's event loop.
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

ThreadCommandRunner::~ThreadCommandRunner() {
    // deleteLater is queued to the worker's own thread rather than run here. wait then blocks
    // until m_thread has stopped, so the QThread is not deleted while running.
    QMetaObject::invokeMethod(m_worker, &QObject::deleteLater, Qt::QueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

bool ThreadCommandRunner::Run(std::function<void()> work, std::function<void()> done) {
    bool expected = false;
    // The flag flips from false to true in one atomic step, so only one of two concurrent callers
    // wins. A call made while busy returns false and queues nothing.
    if (!m_busy.compare_exchange_strong(expected, true))
        return false;
    QMetaObject::invokeMethod(
        m_worker,
        [this, work = std::move(work), done = std::move(done)] {
            // work runs on the runner's thread. m_busy is cleared only in the lambda posted to the
            // GUI thread, so Busy stays true until just before done runs there. An empty done, the
            // default, just clears the flag.
            work();
            rd::ui::PostToGuiThread([this, done] {
                m_busy = false;
                if (done)
                    done();
            });
        },
        Qt::QueuedConnection);
    return true;
}

MessageBoxWatcher::MessageBoxWatcher(QString button) : m_button(std::move(button)) {
    // Check runs every 20 ms on the thread that owns the watcher.
    connect(&m_timer, &QTimer::timeout, this, [this] { Check(); });
    m_timer.start(20);
}

bool MessageBoxWatcher::Saw(const QString& part) const {
    // Case-sensitive substring match against each recorded text.
    for (const QString& text : m_texts)
        if (text.contains(part))
            return true;
    return false;
}

void MessageBoxWatcher::Check() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // A box that has closed but not yet been deleted is skipped, so its text is not recorded
        // again.
        if (!box || !box->isVisible())
            continue;
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            QString text = button->text();
            text.remove(QLatin1Char('&'));
            if (text.compare(m_button, Qt::CaseInsensitive) == 0)
                chosen = button;
        }
        // If several buttons match, the last one is used. When none matches, the box's first
        // button is clicked instead, so a box is not left waiting.
        if (!chosen && !box->buttons().isEmpty())
            chosen = box->buttons().first();
        // The text is recorded even when the box has no buttons to click.
        m_texts << box->text();
        if (chosen)
            chosen->click();
        return; // one per tick
    }
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    // The condition is tested before the deadline. A condition already true returns true even with
    // timeoutMs 0.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Events are served for up to 20 ms, then the thread sleeps 5 ms, so the condition is
        // re-tested about every 25 ms at most.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace rd::test
