/*
 * Implements the core's UI host on Qt. Each question (message box, value dialogs, file choice) is
 * opened on the GUI thread while its caller waits for the answer: a GUI-thread caller waits in a
 * nested event loop, and a worker waits on a future it polls every 100 ms. Once Shutdown marks the
 * window gone, any caller that is still waiting gets the cautious answer instead. Progress windows
 * are wrapped in QtProgress, which posts every change to the GUI thread. Notifications and pane
 * texts are queued to m_context and handed to sinks that are copied under a mutex, so the sinks
 * can be replaced from another thread.
 */
#include "app/ui/CQtUiHost.h"

#include "app/ui/CProgressDlg.h"
#include "app/ui/CValueDlgs.h"
#include "app/ui/GuiThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <future>
#include <optional>

namespace rd::ui {

// Turns a "description|pattern|..." filter into Qt's ";;" list and keeps only the descriptions.
// For example, "Data (*.dat)|*.dat|All files (*.*)|*.*|" becomes "Data (*.dat);;All files (*)". A
// final description that has no pattern after it is dropped.
QString QtFileFilter(const std::string& filter) {
    // Descriptions and patterns alternate between the bars; the descriptions
    // carry their patterns in parentheses already.
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        if (name.isEmpty())
            continue;
        name.replace("(*.*)", "(*)");
        // Qt separates the patterns inside the parentheses with spaces, so "(*.a;*.b)" becomes
        // "(*.a *.b)".
        name.replace(';', ' ');
        filters << name;
    }
    return filters.join(";;");
}

QString MessageText(const std::string& text) {
    QString out = QString::fromStdString(text);
    // Windows line ends are replaced first, so that they give one newline rather than two.
    out.replace("\r\n", "\n");
    out.replace('\r', '\n');
    return out;
}

} // namespace rd::ui

namespace {

// Starts a request on the window's thread and waits for its answer. start
// gets the function that delivers the answer (from a dialog's finished
// signal, say).
// windowGone: set when the window is gone; a request still waiting then gets
// the cautious answer instead of waiting for ever.
template <class T>
T AskOnGuiThread(const std::atomic<bool>& windowGone,
                 std::function<void(std::function<void(T)>)> start, T cautious = T{}) {
    if (rd::ui::OnGuiThread()) {
        // Asked on the way out (the document closing after its window): no
        // one is there to answer, and a box now would hold the exit for ever.
        if (windowGone.load())
            return cautious;
        std::optional<T> result;
        QEventLoop loop;
        start([&](T value) {
            result = std::move(value);
            loop.quit();
        });
        // The answer may already have been delivered synchronously inside start. A quit made
        // before exec has no effect, so running the loop then would block for ever.
        if (!result)
            loop.exec();
        return std::move(*result);
    }
    // The posted work holds the promise through a shared_ptr, so a late answer still has a live
    // promise after this caller has given up and returned.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    rd::ui::PostToGuiThread([start = std::move(start), promise] {
        start([promise](T value) { promise->set_value(std::move(value)); });
    });
    // Polling lets Shutdown release a waiting worker within about 100 ms.
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (windowGone.load())
            return cautious;
    return answer.get();
}

// Shows a dialog window-modal; deliver(dialog, accepted) runs once when it
// closes, then the dialog is deleted.
template <class Dialog, class Deliver> void OpenDialog(Dialog* dialog, Deliver deliver) {
    // deliver runs inside the finished handler, before the deferred deletion, so it can still read
    // the dialog's values. open() returns at once and leaves the waiting to AskOnGuiThread.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // With no parent window there is nothing to be window-modal to, so the whole application is
    // blocked instead.
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, deliver](int result) {
        deliver(dialog, result == QDialog::Accepted);
    });
    dialog->open();
}

// Error maps to Critical; None, and any value not listed, gives NoIcon.
QMessageBox::Icon QtIcon(rd::UiIcon icon) {
    switch (icon) {
    case rd::UiIcon::Information:
        return QMessageBox::Information;
    case rd::UiIcon::Warning:
        return QMessageBox::Warning;
    case rd::UiIcon::Error:
        return QMessageBox::Critical;
    case rd::UiIcon::Question:
        return QMessageBox::Question;
    case rd::UiIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The progress window as the core sees it. Its widget lives on the window's
// thread; every change is posted there, Cancel is read from a shared flag.
class QtProgress : public CUiHost::Progress {
public:
    // The flag is kept from the start, so CancelPressed still works after the dialog has been
    // deleted.
    explicit QtProgress(CProgressDlg* dialog) : m_dialog(dialog), m_cancel(dialog->CancelFlag()) {}
    // Dropping the Progress object removes its window.
    ~QtProgress() override { Close(); }

    void SetTitle(const std::string& title) override {
        Post([title](CProgressDlg& d) { d.setWindowTitle(QString::fromStdString(title)); });
    }
    void SetText(const std::string& text) override {
        Post([text](CProgressDlg& d) { d.SetText(QString::fromStdString(text)); });
    }
    void SetRange(int steps) override {
        Post([steps](CProgressDlg& d) { d.SetRange(steps); });
    }
    void SetPos(int pos) override {
        Post([pos](CProgressDlg& d) { d.SetPos(pos); });
    }
    void Step() override {
        Post([](CProgressDlg& d) { d.Step(); });
    }
    bool CancelPressed() override { return m_cancel->load(); }
    void ResetCancel() override { m_cancel->store(false); }
    // Close runs only once; the deletion is posted, and the QPointer skips it if the dialog has
    // already been destroyed.
    void Close() override {
        if (m_closed)
            return;
        m_closed = true;
        QPointer<CProgressDlg> dialog = m_dialog;
        rd::ui::PostToGuiThread([dialog] {
            if (dialog)
                dialog->deleteLater();
        });
    }

private:
    // Each change captures a QPointer, so a change that arrives after the dialog is gone is
    // dropped.
    void Post(std::function<void(CProgressDlg&)> change) {
        QPointer<CProgressDlg> dialog = m_dialog;
        rd::ui::PostToGuiThread([dialog, change = std::move(change)] {
            if (dialog)
                change(*dialog);
        });
    }

    QPointer<CProgressDlg> m_dialog;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_closed = false;
};

} // namespace

// With no application object the work is dropped silently. Otherwise it is queued to m_context and
// always runs later, even when the call comes from that object's own thread.
void CQtUiHost::PostToHost(std::function<void()> work) {
    if (QCoreApplication::instance() == nullptr)
        return;
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
}

// Only the flag is set; waits that are running return their cautious answers. A later
// SetParentWindow with a non-null window clears it again.
void CQtUiHost::Shutdown() {
    m_windowGone.store(true);
}

void CQtUiHost::SetParentWindow(QWidget* parent) {
    m_parent = parent;
    if (parent)
        m_windowGone.store(false);
}

void CQtUiHost::SetNotificationSink(NotificationSink sink) {
    std::lock_guard<std::mutex> guard(m_sinkMutex);
    m_notificationSink = std::move(sink);
}

void CQtUiHost::SetPaneSink(PaneSink sink) {
    std::lock_guard<std::mutex> guard(m_sinkMutex);
    m_paneSink = std::move(sink);
}

rd::UiAnswer CQtUiHost::ShowMessage(const std::string& text, rd::UiButtons buttons, rd::UiIcon icon,
                                    bool topmost) {
    return AskOnGuiThread<rd::UiAnswer>(
        m_windowGone,
        [=, this](std::function<void(rd::UiAnswer)> answer) {
            QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
            if (buttons == rd::UiButtons::OkCancel)
                qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
            else if (buttons == rd::UiButtons::YesNo)
                qtButtons = QMessageBox::Yes | QMessageBox::No;
            auto* box = new QMessageBox(QtIcon(icon), m_programName, rd::ui::MessageText(text),
                                        qtButtons, m_parent);
            if (topmost)
                box->setWindowFlag(Qt::WindowStaysOnTopHint);
            OpenDialog(box, [answer](QMessageBox* b, bool) {
                // A box closed by the title bar or by Escape may have no clicked button; it then
                // falls to the default case, so a Yes/No box closed this way answers No.
                switch (b->standardButton(b->clickedButton())) {
                case QMessageBox::Ok:
                    answer(rd::UiAnswer::Ok);
                    break;
                case QMessageBox::Yes:
                    answer(rd::UiAnswer::Yes);
                    break;
                case QMessageBox::No:
                    answer(rd::UiAnswer::No);
                    break;
                case QMessageBox::Cancel:
                    answer(rd::UiAnswer::Cancel);
                    break;
                default:
                    // A box closed without a button gets the cautious answer.
                    answer(b->standardButtons().testFlag(QMessageBox::Yes) ? rd::UiAnswer::No
                           : b->standardButtons().testFlag(QMessageBox::Cancel)
                               ? rd::UiAnswer::Cancel
                               : rd::UiAnswer::Ok);
                }
            });
        },
        buttons == rd::UiButtons::YesNo      ? rd::UiAnswer::No
        : buttons == rd::UiButtons::OkCancel ? rd::UiAnswer::Cancel
                                             : rd::UiAnswer::Ok);
}

std::unique_ptr<CUiHost::Progress> CQtUiHost::OpenProgress(const std::string& title, int steps,
                                                           bool withCancel) {
    // dialog is read as soon as RunOnGuiThread returns, so the lambda must have run by then.
    CProgressDlg* dialog = nullptr;
    rd::ui::RunOnGuiThread([&] {
        dialog = new CProgressDlg(QString::fromStdString(title), steps, withCancel, m_parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });
    return std::make_unique<QtProgress>(dialog);
}

void CQtUiHost::BeginWaitCursor() {
    rd::ui::PostToGuiThread([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
}

void CQtUiHost::EndWaitCursor() {
    rd::ui::PostToGuiThread([] { QApplication::restoreOverrideCursor(); });
}

// The dialog starts from a copy of values. On OK, its Values() come back and overwrite them;
// Cancel, or a window that is gone, leaves values untouched and returns false.
bool CQtUiHost::DeploymentDialog(rd::DeploymentDialogValues& values) {
    auto result = AskOnGuiThread<std::optional<rd::DeploymentDialogValues>>(
        m_windowGone, [&, this](auto answer) {
            OpenDialog(new CDeploymentDlg(values, m_parent), [answer](CDeploymentDlg* d, bool ok) {
                answer(ok ? std::optional(d->Values()) : std::nullopt);
            });
        });
    if (result)
        values = *result;
    return result.has_value();
}

bool CQtUiHost::NameCommentDialog(const std::string& title, rd::NameCommentDialogValues& values) {
    auto result = AskOnGuiThread<std::optional<rd::NameCommentDialogValues>>(
        m_windowGone, [&, this](auto answer) {
            OpenDialog(new CNameCommentDlg(QString::fromStdString(title), values, m_parent),
                       [answer](CNameCommentDlg* d, bool ok) {
                           answer(ok ? std::optional(d->Values()) : std::nullopt);
                       });
        });
    if (result)
        values = *result;
    return result.has_value();
}

bool CQtUiHost::SetClockDialog(rd::SetClockDialogValues& values) {
    auto result = AskOnGuiThread<std::optional<rd::SetClockDialogValues>>(
        m_windowGone, [&, this](auto answer) {
            OpenDialog(new CSetClockDlg(values, m_parent), [answer](CSetClockDlg* d, bool ok) {
                answer(ok ? std::optional(d->Values()) : std::nullopt);
            });
        });
    if (result)
        values = *result;
    return result.has_value();
}

bool CQtUiHost::ConfirmDialog(const std::string& title, const std::string& text) {
    return AskOnGuiThread<bool>(m_windowGone, [&, this](auto answer) {
        OpenDialog(
            new CConfirmDlg(QString::fromStdString(title), rd::ui::MessageText(text), m_parent),
            [answer](CConfirmDlg*, bool ok) { answer(ok); });
    });
}

bool CQtUiHost::FileDialog(const rd::FileDialog& dialog, std::string& path, bool save) {
    auto result = AskOnGuiThread<std::optional<std::string>>(m_windowGone, [&, this](auto answer) {
        auto* files = new QFileDialog(m_parent, QString::fromStdString(dialog.title),
                                      QString::fromStdString(dialog.defaultName),
                                      rd::ui::QtFileFilter(dialog.filter));
        // Qt's own dialog is used. Saving accepts any name, while opening needs an existing file;
        // only the first selected file is returned.
        files->setOption(QFileDialog::DontUseNativeDialog);
        files->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        files->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!dialog.defaultExtension.empty())
            files->setDefaultSuffix(QString::fromStdString(dialog.defaultExtension));
        OpenDialog(files, [answer](QFileDialog* d, bool ok) {
            const QStringList chosen = d->selectedFiles();
            answer(ok && !chosen.isEmpty() ? std::optional(chosen.first().toStdString())
                                           : std::nullopt);
        });
    });
    if (result)
        path = *result;
    return result.has_value();
}

bool CQtUiHost::SaveFileDialog(const rd::FileDialog& dialog, std::string& path) {
    return FileDialog(dialog, path, true);
}

bool CQtUiHost::OpenFileDialog(const rd::FileDialog& dialog, std::string& path) {
    return FileDialog(dialog, path, false);
}

bool CQtUiHost::Sdi12Dialog(rd::Sdi12DialogValues& values) {
    auto result =
        AskOnGuiThread<std::optional<rd::Sdi12DialogValues>>(m_windowGone, [&, this](auto answer) {
            OpenDialog(new CSdi12Dlg(values, m_parent), [answer](CSdi12Dlg* d, bool ok) {
                answer(ok ? std::optional(d->Values()) : std::nullopt);
            });
        });
    if (result)
        values = *result;
    return result.has_value();
}

bool CQtUiHost::ModbusDialog(int& address) {
    auto result = AskOnGuiThread<std::optional<int>>(m_windowGone, [&, this](auto answer) {
        OpenDialog(new CModbusDlg(address, m_parent), [answer](CModbusDlg* d, bool ok) {
            answer(ok ? std::optional(d->Address()) : std::nullopt);
        });
    });
    if (result)
        address = *result;
    return result.has_value();
}

bool CQtUiHost::NumberDialog(const rd::ValueDialog& dialog, double& value) {
    auto result = AskOnGuiThread<std::optional<double>>(m_windowGone, [&, this](auto answer) {
        OpenDialog(new CNumberDlg(dialog, value, m_parent), [answer](CNumberDlg* d, bool ok) {
            answer(ok ? std::optional(d->Value()) : std::nullopt);
        });
    });
    if (result)
        value = *result;
    return result.has_value();
}

// make builds the dialog on the GUI thread with the parent window. taken runs only on OK, inside
// the finished handler before deletion, so it may read the dialog's fields.
bool CQtUiHost::RunDialog(const std::function<QDialog*(QWidget*)>& make,
                          const std::function<void(QDialog*)>& taken) {
    return AskOnGuiThread<bool>(m_windowGone, [&, this](auto answer) {
        OpenDialog(make(m_parent), [answer, taken](QDialog* d, bool ok) {
            if (ok)
                taken(d);
            answer(ok);
        });
    });
}

// The sink is copied under the lock and called outside it, so a sink that replaces the sinks does
// not deadlock on m_sinkMutex.
void CQtUiHost::PostNotification(int message, std::int64_t wParam, std::int64_t lParam) {
    PostToHost([this, message, wParam, lParam] {
        NotificationSink sink;
        {
            std::lock_guard<std::mutex> guard(m_sinkMutex);
            sink = m_notificationSink;
        }
        if (sink)
            sink(message, wParam, lParam);
    });
}

void CQtUiHost::SendStatusText(int flag, const std::string& text) {
    // The document logs status texts itself; a host-only caller sees them in
    // the link pane, delivered before it goes on.
    (void)flag;
    // The text goes to pane 1, flattened to one line by SetPaneText.
    rd::ui::RunOnGuiThread([&] { SetPaneText(1, text); });
}

void CQtUiHost::SetPaneText(int pane, const std::string& text) {
    // Every line break becomes a space: "Port open\r\nReady" shows as "Port open Ready".
    const QString qtext = rd::ui::MessageText(text).replace('\n', ' ');
    PostToHost([this, pane, qtext] {
        PaneSink sink;
        {
            std::lock_guard<std::mutex> guard(m_sinkMutex);
            sink = m_paneSink;
        }
        if (sink)
            sink(pane, qtext);
    });
}
