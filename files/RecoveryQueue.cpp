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
    }
    m_wake.notify_one();
}

void RecoveryQueue::drain()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_blocks.empty() && !m_running; });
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
        m_running = true;
        lock.unlock();
        block();
        lock.lock();
        m_running = false;
        if (m_blocks.empty())
            m_idle.notify_all();
    }
}
