/*
 * Moves work to the thread of the QCoreApplication instance, either waiting for it or queueing it.
 * Without an application instance, all work runs at once on the calling thread.
 */
#include "app/ui/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace rd::ui {

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, every thread counts as the window's thread.
    return app == nullptr || QThread::currentThread() == app->thread();
}

void RunOnGuiThread(const std::function<void()>& work) {
    if (OnGuiThread()) {
        work();
        return;
    }
    // The blocking connection returns only after the lambda has run, so capturing work by
    // reference is enough.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void PostToGuiThread(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        work();
        return;
    }
    // work is moved into the queued call because it runs after this function has returned.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace rd::ui
