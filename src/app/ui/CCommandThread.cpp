/*
 * Runs queued jobs in order on one std::thread started at construction. Run and Queue append jobs
 * under the mutex. Run refuses a second user command while one is queued or running, while Queue
 * accepts jobs until Stop. Loop runs each job's work and the after-each-job hook outside the lock,
 * clears the pending flag, then posts done to the context's thread. Stop makes the loop drain what
 * remains and exit.
 */
#include "app/ui/CCommandThread.h"

#include <QMetaObject>

CCommandThread::CCommandThread(QObject* context)
    : m_context(context), m_thread([this] { Loop(); }) {}

CCommandThread::~CCommandThread() {
    Stop();
}

bool CCommandThread::Run(std::function<void()> work, std::function<void()> done) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_userCommandPending || m_stop)
        return false;
    m_userCommandPending = true;
    m_jobs.push_back({std::move(work), std::move(done), true});
    m_wake.notify_one();
    return true;
}

void CCommandThread::Queue(std::function<void()> work, std::function<void()> done) {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_stop)
        return;
    m_jobs.push_back({std::move(work), std::move(done), false});
    m_wake.notify_one();
}

bool CCommandThread::Busy() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_userCommandPending;
}

bool CCommandThread::OnCommandThread() const {
    return std::this_thread::get_id() == m_thread.get_id();
}

void CCommandThread::SetAfterEachJob(std::function<void()> after) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_afterEachJob = std::move(after);
}

void CCommandThread::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = true;
        m_wake.notify_one();
    }
    // Called from a job on the command thread, Stop does not join, because a thread cannot join
    // itself.
    if (m_thread.joinable() && !OnCommandThread())
        m_thread.join();
}

void CCommandThread::Loop() {
    for (;;) {
        Job job;
        std::function<void()> after;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // A stop wake-up exits only once the queue is empty, so queued jobs still run.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The hook is copied under the lock, so SetAfterEachJob may replace it while a job
            // runs.
            after = m_afterEachJob;
        }
        if (job.work)
            job.work();
        if (after)
            after();
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // The flag is cleared only after the work and the hook, so Busy stays true through
            // both.
            if (job.userCommand)
                m_userCommandPending = false;
        }
        // The QPointer becomes null once the context is destroyed, and done is then dropped.
        if (job.done && m_context)
            QMetaObject::invokeMethod(m_context.data(), std::move(job.done), Qt::QueuedConnection);
    }
}
