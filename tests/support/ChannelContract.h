#pragma once

// The channel contract (PrinterTransport.h), rule by rule, for every kind of channel: a typed
// test suite that each test folder runs over its rigs (INSTANTIATE_TYPED_TEST_SUITE_P). A rig
// sets up a printer at the far end of one kind of channel and says what that kind can do:
//
//   static constexpr const char* busyWords;    // in the error of a second opener, or nullptr
//                                              // when the channel holds no device of its own
//   static constexpr bool stalls;              // whether a printer can stop taking data (and
//                                              // go away while it does)
//   static constexpr bool keepsJobsWhole;      // whether a job is delivered whole or not at all
//   static constexpr PrinterError::Kind goneKind; // how a job fails when the printer goes away
//   std::unique_ptr<PrinterTransport> open(std::chrono::milliseconds stallLimit);
//   Bytes received(std::size_t atLeast);       // what the printer got; waits for `atLeast`
//   bool receivedNothing();                    // after a short while, still nothing
//   void stopTaking();
//   void resumeTaking();
//   void goAway();                             // hang-up, reset, unplug, scheduler stopped
//   SignalOutcome sendAndSignal(int signal, bool wholeGroup); // keepsJobsWhole rigs only
//
// Rigs of channels that stream bytes to a device start from StreamingRig (or USBRig), which
// says what those promise.

#include "ErrorOf.h"
#include "PrinterError.h"
#include "PrinterTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace ChannelContractSupport {

using namespace std::chrono_literals;

/// Every byte value, in an order that is not simply counting.
inline Bytes job(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

/// The N of "（打印机已接收 N/M 字节）" in a failure, checking M; nothing without a count.
inline std::optional<std::size_t> takenCount(const std::string& message, std::size_t total) {
    std::smatch match;
    if (!std::regex_search(message, match, std::regex("（打印机已接收 ([0-9]+)/([0-9]+) 字节）")) ||
        std::stoull(match[2]) != total) {
        return std::nullopt;
    }
    return std::stoull(match[1]);
}

/// What became of a program sent a signal in the middle of a job.
struct SignalOutcome {
    int status = 0;          ///< as a shell reports it: 128 + the signal for a signal's end
    Bytes printed;           ///< what reached the printer in the end
    Bytes job;               ///< the whole job
    std::size_t pending = 0; ///< jobs still waiting to print
};

/// Waits up to 10 s until `get` returns at least `atLeast` bytes; what it returns then.
template <typename Get> Bytes waitForBytes(std::size_t atLeast, Get get) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    Bytes bytes = get();
    while (bytes.size() < atLeast && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        bytes = get();
    }
    return bytes;
}

/// A channel that streams bytes to a device of its own, which can stop taking them and go away.
struct StreamingRig {
    static constexpr const char* busyWords = nullptr;
    static constexpr bool stalls = true;
    static constexpr bool keepsJobsWhole = false;
    static constexpr PrinterError::Kind goneKind = PrinterError::Kind::writeFailed;
    SignalOutcome sendAndSignal(int, bool) { return {}; }
};

/// A USB channel: the device is claimed, so a second opener hears it is in use.
struct USBRig : StreamingRig {
    static constexpr const char* busyWords = "IOReturn=0xE00002C5";
};

} // namespace ChannelContractSupport

using namespace std::chrono_literals;

template <typename Rig> class ChannelContract : public testing::Test {
protected:
    Rig rig;
};

TYPED_TEST_SUITE_P(ChannelContract);

TYPED_TEST_P(ChannelContract, AnEmptyJobSucceedsAtOnceAndTouchesNothing) {
    const auto channel = this->rig.open(PrinterTransport::defaultStallLimit);
    bool reported = false;
    channel->send({}, [&](std::size_t, std::size_t) { reported = true; });
    EXPECT_FALSE(reported);
    channel->close();
    EXPECT_TRUE(this->rig.receivedNothing());
}

TYPED_TEST_P(ChannelContract, AClosedChannelRefusesEveryJob) {
    const auto channel = this->rig.open(PrinterTransport::defaultStallLimit);
    channel->close();
    channel->close();
    for (const Bytes& job : {Bytes{}, Bytes{0x1B, 0x40}}) {
        const auto error = errorOf([&] { channel->send(job); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), PrinterError::Kind::notConnected);
    }
    EXPECT_TRUE(this->rig.receivedNothing());
}

TYPED_TEST_P(ChannelContract, AMebibyteArrivesByteExactWithProgressRisingToTheTotal) {
    const Bytes job = ChannelContractSupport::job(1 << 20);
    const auto channel = this->rig.open(PrinterTransport::defaultStallLimit);
    std::vector<std::size_t> progress;
    channel->send(job, [&](std::size_t taken, std::size_t total) {
        EXPECT_EQ(total, job.size());
        progress.push_back(taken);
    });
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), job.size());
    channel->close();
    const Bytes received = this->rig.received(job.size());
    ASSERT_EQ(received.size(), job.size());
    EXPECT_TRUE(received == job);
}

TYPED_TEST_P(ChannelContract, APrinterThatStopsTakingFailsAtTheStallLimitWithTheCount) {
    if (!TypeParam::stalls) {
        GTEST_SKIP() << "this channel never waits for the printer";
    }
    const Bytes job = ChannelContractSupport::job(1 << 20);
    const auto channel = this->rig.open(500ms);
    this->rig.stopTaking();
    const auto error = errorOf([&] { channel->send(job); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), PrinterError::Kind::writeFailed);
    EXPECT_NE(error->message().find("：打印机 0.5 秒内没有接收任何数据"), std::string::npos)
        << error->message();
    const auto taken = ChannelContractSupport::takenCount(error->message(), job.size());
    ASSERT_TRUE(taken.has_value()) << error->message();
    EXPECT_LT(*taken, job.size());
    // What the printer acknowledged reaches it, nothing twice and nothing out of order.
    this->rig.resumeTaking();
    channel->close();
    const Bytes received = this->rig.received(*taken);
    EXPECT_GE(received.size(), *taken);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), job.begin()));
}

TYPED_TEST_P(ChannelContract, APrinterThatGoesAwayFailsTheJob) {
    const Bytes job = ChannelContractSupport::job(8 << 20);
    const auto channel = this->rig.open(10s);
    if (!TypeParam::stalls) {
        this->rig.goAway(); // a queue's scheduler cannot stop in the middle of taking a job
    } else {
        this->rig.stopTaking(); // so that the job is still under way when the printer goes
    }
    auto sending =
        std::async(std::launch::async, [&] { return errorOf([&] { channel->send(job); }); });
    if (TypeParam::stalls) {
        std::this_thread::sleep_for(200ms);
        this->rig.goAway();
    }
    ASSERT_EQ(sending.wait_for(30s), std::future_status::ready);
    const auto error = sending.get();
    ASSERT_TRUE(error.has_value()) << "a job the printer did not take was reported sent";
    EXPECT_EQ(error->kind(), TypeParam::goneKind) << error->message();
    if (error->kind() == PrinterError::Kind::writeFailed) {
        const auto taken = ChannelContractSupport::takenCount(error->message(), job.size());
        ASSERT_TRUE(taken.has_value()) << error->message();
        EXPECT_LT(*taken, job.size());
    }
}

TYPED_TEST_P(ChannelContract, ASecondOpenerIsRefusedAndTheFirstKeepsItsPrinter) {
    if (TypeParam::busyWords == nullptr) {
        GTEST_SKIP() << "the far end takes any number of jobs; this channel holds no device";
    }
    const auto first = this->rig.open(PrinterTransport::defaultStallLimit);
    const auto refused = errorOf([&] { this->rig.open(PrinterTransport::defaultStallLimit); });
    ASSERT_TRUE(refused.has_value()) << "a second channel opened a held device";
    EXPECT_EQ(refused->kind(), PrinterError::Kind::openFailed);
    EXPECT_NE(refused->message().find(TypeParam::busyWords), std::string::npos)
        << refused->message();
    const Bytes job = ChannelContractSupport::job(1024); // whole HID reports: no filling
    first->send(job);
    first->close();
    EXPECT_TRUE(this->rig.received(job.size()) == job);
    // Once it is given back, another channel may have it.
    const auto next = this->rig.open(PrinterTransport::defaultStallLimit);
    next->close();
}

TYPED_TEST_P(ChannelContract, ASignalLeavesNoCutJob) {
    if (!TypeParam::keepsJobsWhole) {
        GTEST_SKIP() << "a device prints what it took as it takes it; no job waits to be cut";
    }
    for (const bool wholeGroup : {false, true}) {
        for (const int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(wholeGroup ? "the process group" : "the program") + " gets " +
                         strsignal(signal));
            const ChannelContractSupport::SignalOutcome outcome =
                this->rig.sendAndSignal(signal, wholeGroup);
            EXPECT_EQ(outcome.status, 128 + signal);
            EXPECT_TRUE(outcome.printed.empty() || outcome.printed == outcome.job)
                << outcome.printed.size() << " of " << outcome.job.size() << " bytes printed";
            EXPECT_EQ(outcome.pending, 0u);
        }
    }
}

REGISTER_TYPED_TEST_SUITE_P(ChannelContract, AnEmptyJobSucceedsAtOnceAndTouchesNothing,
                            AClosedChannelRefusesEveryJob,
                            AMebibyteArrivesByteExactWithProgressRisingToTheTotal,
                            APrinterThatStopsTakingFailsAtTheStallLimitWithTheCount,
                            APrinterThatGoesAwayFailsTheJob,
                            ASecondOpenerIsRefusedAndTheFirstKeepsItsPrinter,
                            ASignalLeavesNoCutJob);
