#include "ReceiveLoop.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

/// A query's view of the chunks: they queue up here until it takes them or goes.
class ReceiveLoop::Collector final : public PrinterReplies {
public:
    explicit Collector(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
        std::lock_guard lock(shared_->mutex);
        shared_->collected = queue_;
    }
    ~Collector() override {
        std::lock_guard lock(shared_->mutex);
        if (shared_->collected == queue_) {
            shared_->collected.reset();
        }
    }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    void discard() override {
        std::lock_guard lock(shared_->mutex);
        queue_->clear();
    }
    std::optional<Bytes> next(std::chrono::steady_clock::time_point deadline) override {
        std::unique_lock lock(shared_->mutex);
        if (!shared_->changed.wait_until(lock, deadline, [this] { return !queue_->empty(); })) {
            return std::nullopt;
        }
        Bytes chunk = std::move(queue_->front());
        queue_->pop_front();
        return chunk;
    }

private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<std::deque<Bytes>> queue_ = std::make_shared<std::deque<Bytes>>();
};

ReceiveLoop::~ReceiveLoop() {
    close();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach(); // destroyed from its own receive handler: the loop ends on return
        } else {
            thread_.join(); // closed from the handler earlier
        }
    }
}

void ReceiveLoop::start(std::size_t bufferSize, unsigned pauseMs, Read read,
                        std::function<void()> wake) {
    wake_ = std::move(wake);
    shared_->isRunning = true;
    // The thread owns what it runs with, so it can outlive this object (see the destructor).
    thread_ = std::thread([shared = shared_, bufferSize, pauseMs, read = std::move(read)] {
        // Nothing thrown here may end the process: a thread that lets an exception escape
        // calls std::terminate.
        try {
            run(shared, bufferSize, pauseMs, read);
        } catch (...) {
        }
        shared->isRunning = false;
    });
}

void ReceiveLoop::run(const std::shared_ptr<Shared>& shared, std::size_t bufferSize,
                      unsigned pauseMs, const Read& read) {
    std::vector<std::uint8_t> buffer(bufferSize);
    while (!shared->isClosed) {
        std::size_t received = 0;
        ReadResult result = ReadResult::failed;
        try {
            result = read(buffer.data(), buffer.size(), received);
        } catch (...) {
            result = ReadResult::failed; // treated like any other failed read
        }
        if (result == ReadResult::received) {
            if (received > 0) {
                deliver(*shared, Bytes(buffer.begin(),
                                       buffer.begin() + static_cast<std::ptrdiff_t>(received)));
            }
        } else if (result == ReadResult::gone) {
            // Nothing can arrive any more, and retrying would only spin.
            return;
        } else if (result == ReadResult::failed) {
            // The error may repeat at once; pause instead of spinning, until close().
            std::unique_lock lock(shared->mutex);
            shared->changed.wait_for(lock, std::chrono::milliseconds(pauseMs),
                                     [&shared] { return shared->isClosed.load(); });
        }
    }
}

void ReceiveLoop::deliver(Shared& shared, const Bytes& chunk) {
    ReceiveHandler handler;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.isClosed) {
            return;
        }
        if (shared.collected) {
            shared.collected->push_back(chunk);
            shared.changed.notify_all();
            return;
        }
        handler = shared.onReceive;
    }
    if (!handler) {
        return;
    }
    try {
        handler(chunk);
    } catch (...) {
        // The holder's handler failed on this chunk; the channel keeps reading.
    }
}

void ReceiveLoop::setReceiveHandler(ReceiveHandler handler) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->isClosed) {
        shared_->onReceive = std::move(handler);
    }
}

std::unique_ptr<PrinterReplies> ReceiveLoop::collect() {
    return std::make_unique<Collector>(shared_);
}

bool ReceiveLoop::close() {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->isClosed) {
            return false;
        }
        shared_->isClosed = true;
        shared_->onReceive = nullptr;
    }
    shared_->changed.notify_all();
    if (wake_) {
        wake_();
    }
    // The reader sees the mark after its current read; waiting for it to end, rather than for
    // a fixed time, guarantees it never touches a released device. Called from the receive
    // handler, the loop ends once the handler returns; the destructor then joins it.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
    return true;
}
