/*
 * Asks a printer for its status: four numbered requests go out one at a time, the first byte of
 * each reply is kept, and the four bytes are decoded into conditions. PrinterReplies hides the two
 * ways replies come back. Push channels feed a receive handler that fills a shared queue, which
 * next() waits on. A serial port is instead polled through readAvailable(). askStatus picks the
 * channel kind from the description, opens it, runs the query with a matching PrinterReplies and
 * closes it, so the reply source always detaches before the channel closes.
 */
#include "StatusQuery.h"

#include "DataUtils.h"
#include "PrinterError.h"
#include "SerialPortTransport.h"

namespace {

// Whole seconds are written in seconds, anything else in milliseconds: 2000 gives "2 秒", 1500
// gives "1500 毫秒".
std::string waitText(std::chrono::milliseconds wait) {
    const auto count = wait.count();
    return count % 1000 == 0 ? std::to_string(count / 1000) + " 秒"
                             : std::to_string(count) + " 毫秒";
}

} // namespace

PrinterReplies::PrinterReplies(PrinterTransport& channel) : handlerOwner_(&channel) {
    // The queue outlives this object for a call that is already running.
    channel.setReceiveHandler([queue = queue_](const Bytes& chunk) {
        {
            std::lock_guard lock(queue->mutex);
            queue->chunks.push_back(chunk);
        }
        // Notified after the lock is released, so the woken next() can take the mutex at once.
        queue->arrived.notify_all();
    });
}

// No handler is installed here; next() polls read_ instead and the queue stays unused.
PrinterReplies::PrinterReplies(SerialPortTransport& port)
    : read_([&port] { return port.readAvailable(); }) {}

PrinterReplies::~PrinterReplies() {
    // Only the handler form has a channel to hand back; an empty handler stops further pushes into
    // the queue.
    if (handlerOwner_ != nullptr) {
        handlerOwner_->setReceiveHandler({});
    }
}

// Drops chunks left over from earlier traffic, so a late reply to a previous request is not taken
// as the answer to the next one.
void PrinterReplies::discard() {
    std::lock_guard lock(queue_->mutex);
    queue_->chunks.clear();
}

std::optional<Bytes> PrinterReplies::next(std::chrono::steady_clock::time_point deadline) {
    if (read_) {
        // Each read waits about half a second; the last one may end a little after `deadline`.
        while (std::chrono::steady_clock::now() < deadline) {
            Bytes chunk = read_();
            if (!chunk.empty()) {
                return chunk;
            }
        }
        return std::nullopt;
    }
    std::unique_lock lock(queue_->mutex);
    // With the predicate, spurious wakeups are ignored; false means the deadline passed with the
    // queue still empty.
    if (!queue_->arrived.wait_until(lock, deadline, [this] { return !queue_->chunks.empty(); })) {
        return std::nullopt;
    }
    Bytes chunk = std::move(queue_->chunks.front());
    queue_->chunks.pop_front();
    return chunk;
}

StatusReport queryStatus(PrinterTransport& channel, PrinterReplies& replies,
                         std::chrono::milliseconds perReply) {
    StatusReport report;
    // Requests 1 to 4 go out strictly in order, so report.replies[i] answers request i + 1.
    for (int n = 1; n <= 4; ++n) {
        const Bytes request = PrinterStatus::request(n);
        replies.discard();
        channel.send(request);
        const std::optional<Bytes> reply =
            replies.next(std::chrono::steady_clock::now() + perReply);
        // One missing reply fails the whole query; no partial report is returned.
        if (!reply) {
            throw PrinterError::readFailed("打印机在 " + waitText(perReply) +
                                           "内没有回复状态查询 " + DataUtils::hexString(request));
        }
        // A reply is one byte; a HID printer pads it to a whole input report.
        report.replies.push_back(reply->front());
    }
    report.conditions = PrinterStatus::decode(report.replies);
    return report;
}

namespace {

/// Opens each kind of channel with the reply path it has.
struct StatusAsker {
    const ChannelEnvironment& environment;
    std::chrono::milliseconds perReply;

    StatusReport operator()(const SerialChannel& serial) const {
        const std::unique_ptr<SerialPortTransport> port = openSerialChannel(serial);
        PrinterReplies replies(*port);
        StatusReport report = queryStatus(*port, replies, perReply);
        port->close();
        return report;
    }
    // Rejected before anything is opened.
    StatusReport operator()(const CUPSChannel&) const {
        throw PrinterError::invalidArgument(
            "CUPS 队列不能回传打印机状态，请改用 serial、usb 或 network");
    }
    // Any other channel kind is opened generically and reports replies through its receive
    // handler.
    template <typename Channel> StatusReport operator()(const Channel& description) const {
        const std::unique_ptr<PrinterTransport> channel = openChannel(description, environment);
        StatusReport report;
        {
            // Hands the receive handler back before the channel closes.
            PrinterReplies replies(*channel);
            report = queryStatus(*channel, replies, perReply);
        }
        channel->close();
        return report;
    }
};

} // namespace

StatusReport askStatus(const ChannelDescription& description, const ChannelEnvironment& environment,
                       std::chrono::milliseconds perReply) {
    return std::visit(StatusAsker{environment, perReply}, description);
}
