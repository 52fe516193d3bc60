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

StatusReport queryStatus(PrinterTransport& channel, std::chrono::milliseconds perReply) {
    const std::unique_ptr<PrinterReplies> replies = channel.collectReplies();
    StatusReport report;
    for (int n = 1; n <= 4; ++n) {
        const Bytes request = PrinterStatus::request(n);
        replies->discard();
        channel.send(request);
        const std::optional<Bytes> reply =
            replies->next(std::chrono::steady_clock::now() + perReply);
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

StatusReport askStatus(ChannelSystem& system, const ChannelDescription& description,
                       std::chrono::milliseconds perReply) {
    const std::unique_ptr<PrinterTransport> channel = system.open(description);
    StatusReport report = queryStatus(*channel, perReply);
    channel->close();
    return report;
}
