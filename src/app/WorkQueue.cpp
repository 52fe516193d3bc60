#include "WorkQueue.h"

#include <pthread.h>

#include <exception>
#include <thread>

std::shared_ptr<WorkQueue> WorkQueue::create() {
    return std::shared_ptr<WorkQueue>(new WorkQueue);
}

void WorkQueue::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!running_) {
        running_ = true;
        // The thread holds the queue until it has run dry.
        std::thread([self = shared_from_this()] {
            // Named, so that a debugger or a test can tell the queue's threads apart.
            pthread_setname_np(pthread_self(), threadName);
            self->drain();
        }).detach();
    }
}

void WorkQueue::drain() {
    std::unique_lock lock(mutex_);
    while (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            std::terminate(); // a task that throws is a programming error
        }
        task = nullptr; // what the task held goes on this thread, before the next one runs
        lock.lock();
    }
    running_ = false;
    idle_.notify_all();
}

void WorkQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_ && tasks_.empty(); });
}
