#pragma once

#include "Bytes.h"
#include "PrinterStatus.h"
#include "PrinterTransport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

/// What a printer sends back over one open channel, however the channel reads it: channels with
/// a reader of their own (USB bulk with an IN pipe, HID, network) through their receive handler,
/// a serial port when asked (readAvailable). Which constructor applies is decided by the
/// channel's type where it is opened.
class PrinterReplies {
public:
    /// Takes over the channel's receive handler until destroyed.
    explicit PrinterReplies(PrinterTransport& channel);
    /// Reads with `read` on the caller's thread (a serial port's readAvailable).
    explicit PrinterReplies(std::function<Bytes()> read);
    ~PrinterReplies();
    PrinterReplies(const PrinterReplies&) = delete;
    PrinterReplies& operator=(const PrinterReplies&) = delete;

    /// Drops what arrived so far.
    void discard();
    /// The next chunk the printer sent (what one read or one report delivered), or nothing when
    /// none arrived before `deadline`. Throws the channel's readFailed.
    std::optional<Bytes> next(std::chrono::steady_clock::time_point deadline);

private:
    struct Queue {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<Bytes> chunks;
    };

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    PrinterTransport* handlerOwner_ = nullptr;
    std::function<Bytes()> read_;
};

/// Asks the printer for its status over an open channel: DLE EOT 1 to 4 in turn, each answered
/// by one byte within `perReply`. Throws readFailed when a reply does not come in time or is not
/// a status byte, and the channel's own errors.
struct StatusReport {
    Bytes replies;
    PrinterStatus::Conditions conditions;
};
StatusReport queryStatus(PrinterTransport& channel, PrinterReplies& replies,
                         std::chrono::milliseconds perReply = std::chrono::milliseconds(2000));
