#pragma once

#include "Bytes.h"
#include "PrinterTransport.h"
#include "USBPlatform.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/// The receiving side of a USB channel: its reader thread, the receive handler and the
/// closed mark the two share.
///
/// The thread keeps reading until the channel closes or the device is unplugged and hands each
/// non-empty chunk to the handler, on the reader thread; chunks read while no handler is set are
/// dropped. The thread holds its own reference to the shared state, so after a handler that
/// closed (or dropped) its channel returns, it still sees the mark and ends without touching the
/// channel. An exception from a read or from the handler ends nothing but that one chunk.
class USBReceiveLoop {
public:
    /// One read from the device, like the platform's read calls.
    using Read =
        std::function<IOReturn(std::uint8_t* buffer, std::size_t size, std::size_t& received)>;

    USBReceiveLoop() = default;
    /// Closes, then waits for the reader thread; destroyed from the thread's own receive
    /// handler, it lets the thread go instead (the thread ends once the handler returns).
    ~USBReceiveLoop();
    USBReceiveLoop(const USBReceiveLoop&) = delete;
    USBReceiveLoop& operator=(const USBReceiveLoop&) = delete;

    /// Starts the reader thread. `read` may use the channel's members: it is called only while
    /// the loop is not closed. A read that fails other than by timing out or an unplug
    /// (noDevice, which ends the loop) is retried after `pauseMs`, or at once on close().
    /// `wake`, when given, makes a waiting read return; close() calls it before it waits.
    void start(std::size_t bufferSize, unsigned pauseMs, Read read,
               std::function<void()> wake = {});

    /// Replaces the handler (empty: drop what arrives). Does nothing once closed.
    void setReceiveHandler(ReceiveHandler handler);
    bool isClosed() const { return shared_->isClosed; }
    /// Whether the reader thread runs: from start() until close() or an unplug ends it.
    bool isRunning() const { return shared_->isRunning; }

    /// Sets the closed mark and drops the handler, then waits for the reader thread to end,
    /// unless called from it (from the receive handler). Returns false when already closed, so
    /// the caller releases its device exactly once, after the reader has stopped using it.
    bool close();

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable closing;
        ReceiveHandler onReceive;
        std::atomic<bool> isClosed{false};
        std::atomic<bool> isRunning{false};
    };

    static void run(const std::shared_ptr<Shared>& shared, std::size_t bufferSize, unsigned pauseMs,
                    const Read& read);
    static void deliver(Shared& shared, const Bytes& chunk);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::function<void()> wake_;
    std::thread thread_;
};
