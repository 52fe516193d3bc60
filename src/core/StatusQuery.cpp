#include "StatusQuery.h"

#include "DataUtils.h"
#include "PrinterError.h"

namespace {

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
        queue->arrived.notify_all();
    });
}

PrinterReplies::PrinterReplies(std::function<Bytes()> read) : read_(std::move(read)) {}

PrinterReplies::~PrinterReplies() {
    if (handlerOwner_ != nullptr) {
        handlerOwner_->setReceiveHandler({});
    }
}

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
    for (int n = 1; n <= 4; ++n) {
        const Bytes request = PrinterStatus::request(n);
        replies.discard();
        channel.send(request);
        const std::optional<Bytes> reply =
            replies.next(std::chrono::steady_clock::now() + perReply);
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
