#include "StatusQuery.h"

#include "DataUtils.h"
#include "PrinterError.h"

namespace {

constexpr Phrase wholeSeconds{"{0} 秒", "{0} seconds", "{0} second"};
constexpr Phrase someMilliseconds{"{0} 毫秒", "{0} milliseconds", "{0} millisecond"};
constexpr Phrase noReply{"打印机在 {0}内没有回复状态查询 {1}",
                         "The printer did not answer the status query {1} within {0}"};

/// "2 秒" / "2 seconds", or in milliseconds when that is not a whole number of seconds.
Wording waitText(std::chrono::milliseconds wait) {
    const auto count = wait.count();
    return count % 1000 == 0 ? Wording(wholeSeconds, {Wording::number(count / 1000)})
                             : Wording(someMilliseconds, {Wording::number(count)});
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
            throw PrinterError::readFailed(
                Wording(noReply, {waitText(perReply), DataUtils::hexString(request)}));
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
