#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

/// Runs tasks one after another, in the order they were queued, on a thread of its own, so that
/// work that can block (a device, an external tool) never holds up the window. The thread runs
/// only while there is work and keeps the queue alive until the last task ended: a queue whose
/// owner is gone still finishes what it was given (a job being written ends, then its channel
/// is released), and nobody waits for it.
class WorkQueue : public std::enable_shared_from_this<WorkQueue> {
public:
    static std::shared_ptr<WorkQueue> create();
    /// The name of every queue's thread while it runs.
    static constexpr const char* threadName = "qz-work";
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    /// Queues a task. A task must not throw: what it has to say it posts to its owner.
    void post(std::function<void()> task);
    /// Blocks until every task queued so far has ended; for tests and orderly shutdown only.
    void waitUntilIdle();

private:
    WorkQueue() = default;
    void drain();

    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
};
