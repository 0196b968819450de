#include "files/RecoveryQueue.h"

#include "core/Workers.h"

#include <QThreadPool>

RecoveryQueue::~RecoveryQueue() { drain(); }

void RecoveryQueue::post(std::function<void()> block)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_posted;
    }
    // The pool has one thread: blocks run in the order they were posted.
    Workers::pool(Workers::Pool::recovery).start([this, block = std::move(block)] {
        block();
        {
            std::lock_guard lock(m_mutex);
            ++m_finished;
        }
        m_idle.notify_all();
    });
}

bool RecoveryQueue::drain(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_mutex);
    // Only what was posted before: blocks posted meanwhile by other threads do not hold
    // the caller up.
    const quint64 target = m_posted;
    const auto done = [&] { return m_finished >= target; };
    if (until == std::chrono::steady_clock::time_point::max()) {
        m_idle.wait(lock, done);
        return true;
    }
    return m_idle.wait_until(lock, until, done);
}

RecoveryQueue& RecoveryQueue::shared()
{
    static RecoveryQueue queue;
    return queue;
}
