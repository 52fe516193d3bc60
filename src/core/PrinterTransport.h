#pragma once

#include "Bytes.h"
#include "Wording.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

/// Bytes a printer sent back, handed over on the channel's own reader thread.
using ReceiveHandler = std::function<void(const Bytes&)>;
/// How far the current job has got: (bytes the printer has taken, job size). Called on the
/// thread that runs send(), a few times a second at most, and once more with the total when the
/// printer has taken the whole job.
using SendProgress = std::function<void(std::size_t taken, std::size_t total)>;

/// What a printer sends back while a query listens (collectReplies).
class PrinterReplies {
public:
    virtual ~PrinterReplies() = default;
    /// Drops what arrived so far.
    virtual void discard() = 0;
    /// The next chunk the printer sent (what one read or one report delivered), or nothing when
    /// none arrived before `deadline`. Throws the channel's readFailed.
    virtual std::optional<Bytes> next(std::chrono::steady_clock::time_point deadline) = 0;
};

/// A channel to a printer. Whoever creates a channel holds it and closes it.
///
/// send() keeps one contract on every kind of channel; the loop that keeps it is here, and a
/// channel only says how to write some bytes and, where it can tell, how many of them the
/// printer has acknowledged:
/// - After close() it fails with notConnected. An empty job succeeds at once and touches nothing.
/// - It succeeds once the printer has taken every byte: acknowledged where the channel can tell
///   (a TCP peer's acknowledgements, what left a serial line's output queue, a USB transfer the
///   device accepted, a CUPS job the scheduler took), else handed to the system.
/// - The job goes out in pieces. A printer that takes nothing for the stall limit, counted from
///   the last byte it took, fails the send; so does a write that fails or a connection the
///   printer closes or resets. The message is "<channel>写入失败（打印机已接收 N/M 字节）" and the
///   cause, N being what the printer acknowledged. Nothing that went out is sent again, and a
///   failed send leaves the channel open.
/// - A stop request ends the send within about half a second, as a failure with the same count;
///   progress is told that count first.
/// - Progress (what the printer acknowledged) rises to the total.
///
/// close() may be called any number of times, also from the channel's receive handler; only the
/// first call does anything, and it waits for a send in progress on another thread. Destroying a
/// channel closes it.
class PrinterTransport {
public:
    using Clock = std::chrono::steady_clock;
    /// How long a printer may take nothing before a send fails.
    static constexpr std::chrono::milliseconds defaultStallLimit{10000};
    /// The longest a single write waits, so that a stop request is seen in time.
    static constexpr std::chrono::milliseconds longestWait{500};

    virtual ~PrinterTransport() = default;
    PrinterTransport(const PrinterTransport&) = delete;
    PrinterTransport& operator=(const PrinterTransport&) = delete;

    /// Names the open channel in log lines and in the window.
    virtual std::string displayName() const = 0;
    /// The same name in either language (most names read the same in both).
    virtual Wording displayWording() const { return Wording(displayName()); }
    /// Writes the whole job (see above); throws PrinterError.
    void send(const Bytes& bytes, const SendProgress& progress = {}, std::stop_token stop = {});
    void close();
    bool isClosed() const { return closed_; }

    /// Channels that read replies on their own (USB bulk with an IN pipe, HID, network) call the
    /// handler on their reader thread; the others ignore it. Replaces any earlier handler; an
    /// empty handler stops delivery. close() waits for a running call.
    virtual void setReceiveHandler(ReceiveHandler handler) { (void)handler; }
    /// Collects what the printer sends back, for a query, while the returned object lives; the
    /// receive handler gets nothing meanwhile. Throws invalidArgument on a channel that cannot
    /// read (a CUPS queue).
    virtual std::unique_ptr<PrinterReplies> collectReplies();

protected:
    explicit PrinterTransport(std::chrono::milliseconds stallLimit = defaultStallLimit)
        : stallLimit_(stallLimit) {}

    /// Why a job cannot go on, from a channel's write or acknowledgement check: the end of the
    /// message ("：" or "，" and the cause) and how many bytes of that write went out first.
    struct WriteFault {
        Wording cause;
        std::size_t taken = 0;
    };

    /// How the failure message begins: "串口写入失败", "USB 批量写入失败", ...
    virtual Wording failurePrefix() const = 0;
    /// The largest piece one writeSome() is given.
    virtual std::size_t pieceSize() const = 0;
    /// Writes some of `bytes`, waiting no later than `deadline` for the printer to take any; the
    /// number taken, 0 when the deadline came first. Throws WriteFault, or PrinterError.
    virtual std::size_t writeSome(std::span<const std::uint8_t> bytes,
                                  Clock::time_point deadline) = 0;
    /// How many of the `written` bytes the printer has acknowledged; `written` where the channel
    /// cannot tell. Throws WriteFault when the connection broke.
    virtual std::size_t acknowledged(std::size_t written) { return written; }
    /// Waits, at most until `deadline`, for the acknowledgement to move.
    virtual void awaitAcknowledgement(Clock::time_point deadline);
    /// Called before the first byte of a job, and once the printer has acknowledged all of it
    /// (a CUPS queue spools, then submits the job here). Throw PrinterError to fail the job.
    virtual void beginJob(std::size_t total) { (void)total; }
    virtual void endJob() {}
    /// Called when a job failed part-way, before the error goes to the caller.
    virtual void abandonJob() {}
    /// The cause of a stall, after the count: "：打印机 10 秒内没有接收任何数据".
    virtual Wording stallCause() const;
    /// Stops a reader thread, before close() waits for a send in progress.
    virtual void stopReceiving() {}
    /// Releases the device; called once, by the first close(), with no send in progress.
    virtual void closeChannel() = 0;

    std::chrono::milliseconds stallLimit() const { return stallLimit_; }

private:
    std::chrono::milliseconds stallLimit_;
    std::atomic<bool> closed_{false};
    /// Held by send() for the whole job and by close() while it releases the device.
    std::mutex jobMutex_;
};
