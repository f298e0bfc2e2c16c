#pragma once

// The window's thread draws and collects input; document procedures and link
// transactions run on a worker. These carry a piece of work to the window's
// thread: blocking (a question, a dialog: the caller waits for the answer) or
// posted (a notification: the caller goes on at once).

#include <functional>

namespace rd::ui {

bool OnGuiThread();
// Runs work on the window's thread and returns when it has run. Called on the
// window's thread it runs at once.
void RunOnGuiThread(const std::function<void()>& work);
// Queues work for the window's thread and returns at once.
void PostToGuiThread(std::function<void()> work);

} // namespace rd::ui
