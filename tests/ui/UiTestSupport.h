#pragma once

// Helpers of the desktop program's tests: wait for a condition while the
// event loop runs, find the message box the program shows and answer it.

#include <QMessageBox>

#include <functional>

namespace rd::uitest {

inline constexpr int kTimeoutMs = 30000;

// Runs the event loop until condition holds; false after the time-out.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kTimeoutMs);
// The visible message box, once one shows; null after the time-out.
QMessageBox* WaitForMessageBox(int timeoutMs = kTimeoutMs);
// Its text with line breaks as the system writes them ("\r").
QString BoxText(const QMessageBox* box);
// Clicks the button and waits until the box has gone.
void Answer(QMessageBox* box, QMessageBox::StandardButton button);
// A top-level widget of the class that is visible, or null.
template <class Widget> Widget* FindVisible();

} // namespace rd::uitest

#include <QApplication>

template <class Widget> Widget* rd::uitest::FindVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<Widget*>(widget); found && found->isVisible())
            return found;
    return nullptr;
}
