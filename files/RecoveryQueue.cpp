#include "files/RecoveryQueue.h"

RecoveryQueue::RecoveryQueue() : m_worker([this] { run(); }) {}

RecoveryQueue::~RecoveryQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void RecoveryQueue::post(std::function<void()> block)
{
    {
        std::lock_guard lock(m_mutex);
        m_blocks.push_back(std::move(block));
        ++m_posted;
    }
    m_wake.notify_one();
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

void RecoveryQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_blocks.empty(); });
        if (m_blocks.empty())
            return;
        std::function<void()> block = std::move(m_blocks.front());
        m_blocks.pop_front();
        lock.unlock();
        block();
        lock.lock();
        ++m_finished;
        m_idle.notify_all();
    }
}
