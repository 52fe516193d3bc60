#include "USBReceiveLoop.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

USBReceiveLoop::~USBReceiveLoop() {
    close();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach(); // destroyed from its own receive handler: the loop ends on return
        } else {
            thread_.join(); // closed from the handler earlier
        }
    }
}

void USBReceiveLoop::start(std::size_t bufferSize, unsigned pauseMs, Read read,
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

void USBReceiveLoop::run(const std::shared_ptr<Shared>& shared, std::size_t bufferSize,
                         unsigned pauseMs, const Read& read) {
    std::vector<std::uint8_t> buffer(bufferSize);
    while (!shared->isClosed) {
        std::size_t received = 0;
        IOReturn status = IOReturnCode::error;
        try {
            status = read(buffer.data(), buffer.size(), received);
        } catch (...) {
            status = IOReturnCode::error; // treated like any other failed read
        }
        if (status == IOReturnCode::success) {
            if (received > 0) {
                deliver(*shared, Bytes(buffer.begin(),
                                       buffer.begin() + static_cast<std::ptrdiff_t>(received)));
            }
        } else if (status == IOReturnCode::noDevice) {
            // Unplugged: nothing can arrive any more, and retrying would only spin.
            return;
        } else if (status != IOReturnCode::timeout) {
            // Any other error may repeat at once; pause instead of spinning, until close().
            std::unique_lock lock(shared->mutex);
            shared->closing.wait_for(lock, std::chrono::milliseconds(pauseMs),
                                     [&shared] { return shared->isClosed.load(); });
        }
    }
}

void USBReceiveLoop::deliver(Shared& shared, const Bytes& chunk) {
    ReceiveHandler handler;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.isClosed) {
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

void USBReceiveLoop::setReceiveHandler(ReceiveHandler handler) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->isClosed) {
        shared_->onReceive = std::move(handler);
    }
}

bool USBReceiveLoop::close() {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->isClosed) {
            return false;
        }
        shared_->isClosed = true;
        shared_->onReceive = nullptr;
    }
    shared_->closing.notify_all();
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
