#pragma once

// The one command thread of the desktop program: document procedures and link
// transactions run here, one at a time, so the window's thread only draws and
// collects input. A user command is refused while another runs; the record
// notifications of on-line collection queue behind whatever runs.

#include "app/ui/ICommandRunner.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CCommandThread : public ICommandRunner {
public:
    // done functions run on the window's thread as calls to context; they are
    // dropped once context is gone.
    explicit CCommandThread(QObject* context);
    ~CCommandThread() override;
    CCommandThread(const CCommandThread&) = delete;
    CCommandThread& operator=(const CCommandThread&) = delete;

    bool Run(std::function<void()> work, std::function<void()> done = {}) override;
    bool Busy() const override;
    bool OnCommandThread() const override;

    // Queued even while a procedure runs (record notifications); done runs on
    // the window's thread afterwards.
    void Queue(std::function<void()> work, std::function<void()> done = {});
    // Runs on the command thread after every piece of work (the window takes
    // its snapshot of the document's state there).
    void SetAfterEachJob(std::function<void()> after);
    // Finishes what is queued and ends the thread. Safe to call twice.
    void Stop();

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> done;
        bool userCommand = false;
    };
    void Loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    bool m_userCommandPending = false; // queued or running
    std::function<void()> m_afterEachJob;
    QPointer<QObject> m_context;
    std::thread m_thread;
};
