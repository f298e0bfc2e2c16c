#pragma once

// Runs the document's procedures off the window's thread, one at a time (the
// link has a single owner). The main window implements it with one command
// thread; dialogs that start procedures borrow it.
//
// When a procedure asks the user something (CUiHost), the desktop host
// carries the request to the window's thread and the answer back, so the
// procedure simply waits for it on the command thread.

#include <functional>

class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;

    // Queues work for the command thread. done, if given, runs on the
    // window's thread after work has returned. False (nothing queued) while
    // another procedure runs.
    virtual bool Run(std::function<void()> work, std::function<void()> done = {}) = 0;
    // True while a procedure runs.
    virtual bool Busy() const = 0;
    // True when called on the command thread.
    virtual bool OnCommandThread() const = 0;
};
