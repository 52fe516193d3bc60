#include "StatusQuery.h"

#include "DataUtils.h"
#include "PrinterError.h"

#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr Phrase wholeSeconds{"{0} 秒", "{0} seconds", "{0} second"};
constexpr Phrase someMilliseconds{"{0} 毫秒", "{0} milliseconds", "{0} millisecond"};
constexpr Phrase noReply{"打印机在 {0}内没有回复状态查询 {1}",
                         "The printer did not answer the status query {1} within {0}"};
constexpr Phrase repliesDisagree{
    "打印机的状态回复前后不一致（线路上有多余的字节）：{0}",
    "The printer's status replies disagree from one round to the next (stray bytes on the "
    "line): {0}"};

/// Rounds of the four queries asked before giving up on two that agree. One stray byte spoils
/// at most two rounds in a row: the one it lands in, and the next when the reply it displaced
/// comes late.
constexpr int maxRounds = 5;

/// "2 秒" / "2 seconds", or in milliseconds when that is not a whole number of seconds.
Wording waitText(milliseconds wait) {
    const auto count = wait.count();
    return count % 1000 == 0 ? Wording(wholeSeconds, {Wording::number(count / 1000)})
                             : Wording(someMilliseconds, {Wording::number(count)});
}

/// One reply to each of DLE EOT 1 to 4, and the longest any of them took.
struct Round {
    Bytes replies;
    Clock::duration slowest{};
};

Round askOnce(PrinterTransport& channel, PrinterReplies& replies, milliseconds perReply) {
    Round round;
    for (int n = 1; n <= 4; ++n) {
        const Bytes request = PrinterStatus::request(n);
        // Only a byte that comes after the query was written can be its reply.
        replies.discard();
        const Clock::time_point asked = Clock::now();
        channel.send(request);
        const std::optional<Bytes> reply = replies.next(asked + perReply);
        if (!reply) {
            throw PrinterError::readFailed(
                Wording(noReply, {waitText(perReply), DataUtils::hexString(request)}));
        }
        round.slowest = std::max(round.slowest, Clock::now() - asked);
        // A reply is one byte; a HID printer pads it to a whole input report.
        round.replies.push_back(reply->front());
    }
    return round;
}

/// Drops what the printer sends until it has been quiet for `quiet`, or `limit` passes.
void waitForQuiet(PrinterReplies& replies, Clock::duration quiet, Clock::time_point limit) {
    while (Clock::now() < limit && replies.next(std::min(Clock::now() + quiet, limit))) {
    }
}

} // namespace

StatusReport queryStatus(PrinterTransport& channel, milliseconds perReply) {
    const std::unique_ptr<PrinterReplies> replies = channel.collectReplies();
    // A byte the printer sends unasked (an echo, a late or repeated reply) can arrive after a
    // query and before its reply, where nothing tells the two apart. So the answer is taken only
    // when two rounds in a row agree; after a round that disagreed, the line is let settle.
    Round previous = askOnce(channel, *replies, perReply);
    for (int round = 2; round <= maxRounds; ++round) {
        Round current = askOnce(channel, *replies, perReply);
        if (current.replies == previous.replies) {
            StatusReport report;
            report.conditions = PrinterStatus::decode(current.replies);
            report.replies = std::move(current.replies);
            return report;
        }
        const Clock::duration quiet =
            2 * std::max(previous.slowest, current.slowest) + std::min(perReply, milliseconds(50));
        waitForQuiet(*replies, quiet, Clock::now() + perReply);
        previous = std::move(current);
    }
    throw PrinterError::readFailed(
        Wording(repliesDisagree, {DataUtils::hexString(previous.replies)}));
}

StatusReport askStatus(ChannelSystem& system, const ChannelDescription& description,
                       milliseconds perReply) {
    const std::unique_ptr<PrinterTransport> channel = system.open(description);
    StatusReport report = queryStatus(*channel, perReply);
    channel->close();
    return report;
}
