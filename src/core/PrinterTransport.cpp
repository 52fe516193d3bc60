#include "PrinterTransport.h"

#include "PrinterError.h"
#include "SecondsText.h"

#include <algorithm>
#include <thread>

namespace {

/// How often progress is reported at most.
constexpr std::chrono::milliseconds reportInterval{100};
/// How long one wait for an acknowledgement lasts when the channel has no better way to wait.
constexpr std::chrono::milliseconds acknowledgementPoll{10};

/// The job's size comes first, so that English can say "of 1 byte".
constexpr Phrase writeFailure{"{1}（打印机已接收 {2}/{0} 字节）{3}",
                              "{1} (the printer took {2} of {0} bytes){3}",
                              "{1} (the printer took {2} of {0} byte){3}"};
constexpr Phrase cancelled{"：已取消", ": cancelled"};
constexpr Phrase nothingTaken{"：打印机 {0} 秒内没有接收任何数据",
                              ": the printer took nothing for {0} seconds",
                              ": the printer took nothing for {0} second"};
constexpr Phrase noReplies{"这个通道不能回传打印机的回复",
                           "This channel cannot bring the printer's replies back"};

} // namespace

void PrinterTransport::send(const Bytes& bytes, const SendProgress& progress,
                            std::stop_token stop) {
    const std::lock_guard lock(jobMutex_);
    if (closed_) {
        throw PrinterError::notConnected();
    }
    if (bytes.empty()) {
        return;
    }
    const std::size_t total = bytes.size();
    std::size_t written = 0;
    std::size_t taken = 0; // acknowledged by the printer; never goes back
    std::size_t reported = 0;
    Clock::time_point lastProgress = Clock::now();
    Clock::time_point lastReport = lastProgress;
    // Reports come at most every reportInterval; the one with the total only once the job
    // has been handed over whole.
    const auto failure = [&](Wording cause) {
        return PrinterError::writeFailed(Wording(
            writeFailure, {Wording::number(static_cast<std::int64_t>(total)), failurePrefix(),
                           Wording::number(static_cast<std::int64_t>(taken)), std::move(cause)}));
    };
    try {
        beginJob(total);
        while (taken < total) {
            const Clock::time_point now = Clock::now();
            if (stop.stop_requested()) {
                // The caller learns how far the job got, whatever the last report said.
                if (progress && taken != reported) {
                    progress(taken, total);
                }
                throw failure(Wording(cancelled));
            }
            // The limit runs from the last byte the printer took, whatever the pieces.
            const Clock::time_point stalled = lastProgress + stallLimit_;
            if (now >= stalled) {
                throw failure(stallCause());
            }
            const Clock::time_point deadline = std::min(stalled, now + longestWait);
            std::size_t moved = 0;
            if (written < total) {
                const std::size_t piece = std::min(pieceSize(), total - written);
                moved = std::min(writeSome({bytes.data() + written, piece}, deadline), piece);
                written += moved;
            } else {
                awaitAcknowledgement(deadline);
            }
            const std::size_t acknowledgedNow = std::min(acknowledged(written), written);
            if (moved > 0 || acknowledgedNow > taken) {
                lastProgress = Clock::now();
            }
            taken = std::max(taken, acknowledgedNow);
            if (progress && taken != reported && taken < total &&
                Clock::now() - lastReport >= reportInterval) {
                reported = taken;
                lastReport = Clock::now();
                progress(taken, total);
            }
        }
        endJob();
    } catch (const WriteFault& fault) {
        // What went out before the fault counts where the channel cannot tell otherwise.
        written += fault.taken;
        try {
            taken = std::max(taken, std::min(acknowledged(written), written));
        } catch (const WriteFault&) {
        }
        abandonJob();
        throw failure(fault.cause);
    } catch (...) {
        abandonJob();
        throw;
    }
    if (progress && reported != total) {
        progress(total, total);
    }
}

void PrinterTransport::close() {
    if (closed_.exchange(true)) {
        return;
    }
    stopReceiving();
    const std::lock_guard lock(jobMutex_);
    closeChannel();
}

std::unique_ptr<PrinterReplies> PrinterTransport::collectReplies() {
    throw PrinterError::invalidArgument(Wording(noReplies));
}

void PrinterTransport::awaitAcknowledgement(Clock::time_point deadline) {
    std::this_thread::sleep_until(std::min(deadline, Clock::now() + acknowledgementPoll));
}

Wording PrinterTransport::stallCause() const {
    return Wording(nothingTaken, {secondsText(stallLimit_)});
}
