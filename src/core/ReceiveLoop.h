#pragma once

#include "Bytes.h"
#include "PrinterTransport.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

/// The receiving side of a channel that reads replies on its own (USB bulk, HID, network): its
/// reader thread, the receive handler, a query's collector and the closed mark they share.
///
/// The thread keeps reading until the channel closes or the device goes away and hands each
/// non-empty chunk to a query collecting replies, else to the handler, on the reader thread;
/// chunks read while neither is there are dropped. The thread holds its own reference to the
/// shared state, so after a handler that closed (or dropped) its channel returns, it still sees
/// the mark and ends without touching the channel. An exception from a read or from the handler
/// ends nothing but that one chunk.
class ReceiveLoop {
public:
    enum class ReadResult {
        received, ///< `received` bytes are in the buffer (possibly none)
        nothing,  ///< nothing came in time
        gone,     ///< the device or connection is gone: nothing more can arrive
        failed,   ///< another error, which may repeat at once
    };
    /// One read from the device.
    using Read =
        std::function<ReadResult(std::uint8_t* buffer, std::size_t size, std::size_t& received)>;

    ReceiveLoop() = default;
    /// Closes, then waits for the reader thread; destroyed from the thread's own receive
    /// handler, it lets the thread go instead (the thread ends once the handler returns).
    ~ReceiveLoop();
    ReceiveLoop(const ReceiveLoop&) = delete;
    ReceiveLoop& operator=(const ReceiveLoop&) = delete;

    /// Starts the reader thread. `read` may use the channel's members: it is called only while
    /// the loop is not closed. A failed read is retried after `pauseMs`, or at once on close().
    /// `wake`, when given, makes a waiting read return; close() calls it before it waits.
    void start(std::size_t bufferSize, unsigned pauseMs, Read read,
               std::function<void()> wake = {});

    /// Replaces the handler (empty: drop what arrives). Does nothing once closed.
    void setReceiveHandler(ReceiveHandler handler);
    /// Chunks go to the returned collector, not to the handler, while it lives.
    std::unique_ptr<PrinterReplies> collect();
    bool isClosed() const { return shared_->isClosed; }
    /// Whether the reader thread runs: from start() until close() or the device going ends it.
    bool isRunning() const { return shared_->isRunning; }

    /// Sets the closed mark and drops the handler, then waits for the reader thread to end,
    /// unless called from it (from the receive handler). Returns false when already closed.
    bool close();

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        ReceiveHandler onReceive;
        /// Chunks for a query, while one collects them.
        std::shared_ptr<std::deque<Bytes>> collected;
        std::atomic<bool> isClosed{false};
        std::atomic<bool> isRunning{false};
    };
    class Collector;

    static void run(const std::shared_ptr<Shared>& shared, std::size_t bufferSize, unsigned pauseMs,
                    const Read& read);
    static void deliver(Shared& shared, const Bytes& chunk);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::function<void()> wake_;
    std::thread thread_;
};
