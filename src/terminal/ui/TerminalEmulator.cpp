#include "terminal/ui/TerminalEmulator.h"

#include "app/CDeployDoc.h"
#include "app/ui/GuiThread.h"
#include "app/ui/ICommandRunner.h"
#include "terminal/TerminalDisplayQueue.h"
#include "terminal/ui/CTermDlg.h"

#include <QPointer>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// What the dialog asks of the command thread, and whether it has gone. Shared
// with the dialog's lambdas, which may outlive the serving loop by a moment.
struct TerminalRequests {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<CTermDlg::Request> pending;
    bool closed = false;

    void Add(CTermDlg::Request request) {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        pending.push_back(std::move(request));
        wake.notify_all();
    }
    void Close() {
        std::lock_guard lock(mutex);
        closed = true;
        wake.notify_all();
    }
};

// On the command thread: the session on the link, the dialog on the window's
// thread, and the dialog's requests served here until it has closed.
void RunTerminalDialog(const QPointer<QWidget>& owner, CPdComm& link, CUiHost& host) {
    rd::terminal::TerminalDisplayQueue queue;
    rd::terminal::TerminalSession session(link, queue);
    if (!session.Start()) {
        host.Message(rd::kUnableToOpenPortText, rd::UiIcon::Error);
        return;
    }
    auto requests = std::make_shared<TerminalRequests>();
    rd::ui::RunOnGuiThread([&] {
        auto* dialog = new CTermDlg(
            &session, &queue, host,
            [requests](CTermDlg::Request request) { requests->Add(std::move(request)); }, owner);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::finished, [requests] { requests->Close(); });
        QObject::connect(dialog, &QObject::destroyed, [requests] { requests->Close(); });
        dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        dialog->show();
    });
    for (;;) {
        CTermDlg::Request request;
        {
            std::unique_lock lock(requests->mutex);
            requests->wake.wait(lock,
                                [&] { return requests->closed || !requests->pending.empty(); });
            if (requests->closed)
                break;
            request = std::move(requests->pending.front());
            requests->pending.pop_front();
        }
        request(session);
    }
    // A dialog that went without "Done" (its window was destroyed) leaves
    // the reader to the session's end.
    session.Stop();
}

} // namespace

bool OpenTerminal(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner) {
    QPointer<QWidget> owner(parent);
    return runner.Run([&doc, owner] {
        doc.TerminalCommand([&doc, owner] { RunTerminalDialog(owner, doc.Link(), doc.Host()); });
    });
}
