#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <QtGlobal>

// Blocks run one after another in the order they were posted, on the recovery pool's one
// thread (Workers::Pool::recovery): the recovery files of every document are written and
// removed there, so a removal queued after a write always runs after it, and the main
// thread never waits for the disk. post() and drain() may be called from any thread but
// the pool's own.
class RecoveryQueue {
public:
    RecoveryQueue() = default;
    // Runs what is still queued.
    ~RecoveryQueue();

    RecoveryQueue(const RecoveryQueue&) = delete;
    RecoveryQueue& operator=(const RecoveryQueue&) = delete;

    void post(std::function<void()> block);
    // Returns once every block posted before the call has finished, or at `until`; false
    // when the time came first.
    bool drain(std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());

    // The queue of the recovery folder ("com.tavelquill.autosave"), made on first use.
    static RecoveryQueue& shared();

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    quint64 m_posted = 0;   // blocks posted so far
    quint64 m_finished = 0; // blocks run to their end
};
