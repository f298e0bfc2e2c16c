/*
 * Joins a calibration dialog on the window's thread to the command thread that drives the
 * instrument. RunCalibrationDialog, inside the document's calibration command, routes each reading
 * into a CalibrationFeed. It then builds and shows the dialog on the GUI thread and blocks in
 * RequestQueue::Serve, running the dialog's requests until the dialog finishes. Send queues work
 * for that thread and posts its follow-up back to the window. A 40 ms timer drains the feed, calls
 * OnReading for each reading and Repaint once.
 */
#include "calibration/ui/CCalibDlgBase.h"

#include "app/ui/GuiThread.h"
#include "app/ui/ICommandRunner.h"

#include <QPointer>

#include <condition_variable>
#include <cstdio>
#include <deque>

namespace {

constexpr int kRepaintIntervalMs = 40; // 25 Hz
// Readings beyond this between two ticks are dropped (the window fell behind).
constexpr std::size_t kFeedLimit = 4096;

} // namespace

namespace rd::ui {

// Past 4096 pending readings new ones are dropped rather than queued. The next Take empties the
// buffer and lets readings in again.
void CalibrationFeed::Push(const CPdComm::CalibrationReading& reading) {
    std::lock_guard guard(m_lock);
    if (m_pending.size() < kFeedLimit)
        m_pending.push_back(reading);
}

// The swap hands over the whole batch under the lock in constant time and leaves the pending list
// empty.
std::vector<CPdComm::CalibrationReading> CalibrationFeed::Take() {
    std::lock_guard guard(m_lock);
    std::vector<CPdComm::CalibrationReading> taken;
    taken.swap(m_pending);
    return taken;
}

QString CalibrationTitle(const char* name, const QString& head) {
    return QString::fromLatin1(name) + " - [Head: " + head + "]";
}

namespace {

// The requests of one open dialog, served on the command thread.
class RequestQueue {
public:
    void Push(CCalibDlgBase::Request request) {
        std::lock_guard guard(m_lock);
        m_requests.push_back(std::move(request));
        m_wake.notify_all();
    }
    void Close() {
        std::lock_guard guard(m_lock);
        m_closed = true;
        m_wake.notify_all();
    }
    // Serves until the window has closed and every request it sent is done.
    void Serve(CDeployDoc& doc) {
        for (;;) {
            CCalibDlgBase::Request request;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return m_closed || !m_requests.empty(); });
                // The queue is empty here only after Close. Requests pushed before the window
                // closed, the stop from done among them, still run first.
                if (m_requests.empty())
                    return;
                request = std::move(m_requests.front());
                m_requests.pop_front();
            }
            // The request runs outside the lock, so the dialog can push more requests meanwhile.
            request(doc);
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<CCalibDlgBase::Request> m_requests;
    bool m_closed = false;
};

} // namespace

bool RunCalibrationDialog(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner,
                          rd::CalibrationKind kind, CalibrationDialogMaker make) {
    // The parent may be destroyed before the dialog is built. A null owner then makes the dialog
    // application-modal instead of window-modal.
    QPointer<QWidget> owner(parent);
    return runner.Run([&doc, owner, kind, make = std::move(make)] {
        doc.RunCalibrationCommand(kind, [&] {
            auto queue = std::make_shared<RequestQueue>();
            auto feed = std::make_shared<CalibrationFeed>();
            doc.SetCalibrationObserver(
                [feed](const CPdComm::CalibrationReading& reading) { feed->Push(reading); });
            const QString head = QString::fromStdString(doc.Link().Conf().GetHeadId()).trimmed();
            rd::ui::RunOnGuiThread([&] {
                CCalibDlgBase* dialog = make(
                    [queue](CCalibDlgBase::Request request) { queue->Push(std::move(request)); },
                    feed, head, owner);
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                // Finishing the dialog is what ends Serve below.
                QObject::connect(dialog, &QDialog::finished, dialog, [queue] { queue->Close(); });
                dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
                dialog->show();
            });
            // The command thread stays here for the dialog's lifetime. Afterwards the observer is
            // removed, so the reader thread stops pushing into the feed.
            queue->Serve(doc);
            doc.SetCalibrationObserver(nullptr);
        });
    });
}

} // namespace rd::ui

CCalibDlgBase::CCalibDlgBase(Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
                             QWidget* parent)
    : QDialog(parent), m_requester(std::move(requester)), m_feed(std::move(feed)) {
    m_repaintTimer.setInterval(kRepaintIntervalMs);
    connect(&m_repaintTimer, &QTimer::timeout, this, &CCalibDlgBase::Drain);
    m_repaintTimer.start();
}

void CCalibDlgBase::done(int result) {
    // The stop request is queued before QDialog::done emits finished and closes the queue, so
    // Serve still runs it.
    if (m_running) {
        m_running = false;
        if (m_requester)
            m_requester(StopOnClose());
    }
    m_repaintTimer.stop();
    QDialog::done(result);
}

void CCalibDlgBase::Send(Request work, std::function<void()> after) {
    if (!m_requester)
        return; // a dialog without an instrument (the gallery)
    // Set before the request leaves so UpdateEnabling can disable the buttons. It is cleared only
    // in the posted follow-up.
    m_working = true;
    UpdateEnabling();
    // With WA_DeleteOnClose the dialog may be gone before the work returns. The follow-up then
    // does nothing.
    QPointer<CCalibDlgBase> self(this);
    m_requester([self, work = std::move(work), after = std::move(after)](CDeployDoc& doc) {
        work(doc);
        rd::ui::PostToGuiThread([self, after] {
            if (!self)
                return;
            self->m_working = false;
            if (after)
                after();
            self->UpdateEnabling();
        });
    });
}

void CCalibDlgBase::SetRunning(bool running) {
    m_running = running;
    UpdateEnabling();
}

// format must take exactly one double.
QString CCalibDlgBase::Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

void CCalibDlgBase::Drain() {
    if (!m_feed)
        return;
    const auto readings = m_feed->Take();
    // No readings, no repaint.
    if (readings.empty())
        return;
    for (const auto& reading : readings)
        OnReading(reading);
    Repaint();
}
