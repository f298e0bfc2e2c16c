/*
 * Waits for conditions while the event loop runs, and finds and answers message boxes;
 * WaitForMessageBox and Answer both poll through WaitUntil.
 */
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

namespace rd::uitest {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before the deadline, so a condition that already holds returns true
    // even with a zero time-out.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

QMessageBox* WaitForMessageBox(int timeoutMs) {
    QMessageBox* box = nullptr;
    WaitUntil([&] { return (box = FindVisible<QMessageBox>()) != nullptr; }, timeoutMs);
    return box;
}

QString BoxText(const QMessageBox* box) {
    QString text = box->text();
    text.replace('\n', '\r');
    return text;
}

void Answer(QMessageBox* box, QMessageBox::StandardButton button) {
    // The guard turns null if the box is deleted after the click, so the wait never touches a
    // dangling pointer.
    QPointer<QMessageBox> guard = box;
    QAbstractButton* target = box->button(button);
    // A box without that button is left open and nothing waits.
    if (target == nullptr)
        return;
    QTest::mouseClick(target, Qt::LeftButton);
    WaitUntil([&] { return guard.isNull() || !guard->isVisible(); });
}

} // namespace rd::uitest
