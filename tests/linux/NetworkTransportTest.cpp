// The network channel against test printers on loopback addresses (never anything else): a
// TCP server that keeps what it receives and answers status requests, a port that refuses, one
// that never answers, printers that reset a connection mid-job or stop reading.

#include "NetworkTransport.h"
#include "ErrorOf.h"
#include "NormalPrint.h"
#include "PrinterError.h"
#include "ProgramRun.h"
#include "TestPrinter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>

namespace {

// Every wait in these tests has its own limit; this one ends a run that hangs anyway.
[[maybe_unused]] const unsigned watchdog = ::alarm(240);
using namespace std::chrono_literals;

/// Every byte value, in an order that is not simply counting.
Bytes patternBytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

/// The number before "/" in a write failure: how much of the job the printer acknowledged.
std::size_t acknowledgedCount(const std::string& message) {
    std::smatch match;
    if (!std::regex_search(message, match, std::regex("打印机已接收 ([0-9]+)/([0-9]+) 字节"))) {
        ADD_FAILURE() << "no byte count in: " << message;
        return 0;
    }
    return std::stoull(match[1]);
}

TEST(NetworkAddress, ReadsHostsWithAndWithoutPorts) {
    struct Case {
        std::string text;
        std::string host;
        std::uint16_t port;
        std::string displayName;
    };
    for (const Case& test : std::vector<Case>{
             {"192.168.1.50", "192.168.1.50", 9100, "192.168.1.50:9100"},
             {"192.168.1.50:9101", "192.168.1.50", 9101, "192.168.1.50:9101"},
             {"printer.local", "printer.local", 9100, "printer.local:9100"},
             {"printer.local:1", "printer.local", 1, "printer.local:1"},
             {"[::1]", "::1", 9100, "[::1]:9100"},
             {"[fe80::1%eth0]:65535", "fe80::1%eth0", 65535, "[fe80::1%eth0]:65535"},
             {"fe80::1", "fe80::1", 9100, "[fe80::1]:9100"},
         }) {
        const NetworkAddress address = NetworkAddress::parse(test.text);
        EXPECT_EQ(address.host, test.host) << test.text;
        EXPECT_EQ(address.port, test.port) << test.text;
        EXPECT_EQ(address.displayName(), test.displayName);
    }
}

TEST(NetworkAddress, RefusesWhatIsNoHostOrPort) {
    for (const std::string text :
         {"", ":9100", "host:", "host:0", "host:65536", "host:12a", "host:+1", "host:-1", "[::1",
          "[]", "[]:9100", "[::1]x", "[::1]:", "a b", "host :1", "[a[b]]"}) {
        EXPECT_EQ(errorOf([&] { NetworkAddress::parse(text); }),
                  PrinterError::invalidArgument("网络打印机地址无效：" + text))
            << text;
    }
}

class NetworkDelivery : public ::testing::TestWithParam<std::string> {};

TEST_P(NetworkDelivery, AMegabyteOfEveryByteValueArrivesExactlyWithProgress) {
    TcpTestPrinter printer(GetParam());
    const Bytes job = patternBytes(1 << 20);
    std::vector<std::size_t> reported;
    {
        NetworkTransport channel(NetworkAddress::parse(printer.hostOption()));
        channel.send(job, [&](std::size_t written, std::size_t total) {
            EXPECT_EQ(total, job.size());
            reported.push_back(written);
        });
        channel.close();
    }
    const std::optional<Bytes> received = printer.waitForJob();
    ASSERT_TRUE(received);
    EXPECT_TRUE(*received == job) << received->size() << " bytes arrived";
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), job.size());
}

INSTANTIATE_TEST_SUITE_P(Loopback, NetworkDelivery, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& parameter) {
                             return parameter.index == 0 ? "IPv4" : "IPv6";
                         });

TEST(NetworkTransport, NamesAreResolvedAndTheDisplayNameIsHostAndPort) {
    TcpTestPrinter printer("127.0.0.1");
    const NetworkAddress address{"localhost", printer.port()};
    NetworkTransport channel(address);
    EXPECT_EQ(channel.displayName(), "localhost:" + std::to_string(printer.port()));
    channel.send(Bytes{0x1B, 0x40});
    channel.close();
    EXPECT_EQ(printer.waitForJob(), (Bytes{0x1B, 0x40}));
}

TEST(NetworkTransport, ARefusedConnectionNamesTheHost) {
    RefusingPort port;
    const std::string name = "127.0.0.1:" + std::to_string(port.port());
    EXPECT_EQ(errorOf([&] { NetworkTransport channel(NetworkAddress::parse(name)); }),
              PrinterError::openFailed("无法连接网络打印机 " + name + "：连接被拒绝"));
}

TEST(NetworkTransport, AHostThatNeverAnswersEndsAtTheConnectLimit) {
    UnansweringPort port;
    const std::string name = "127.0.0.1:" + std::to_string(port.port());
    NetworkTransport::Limits limits;
    limits.connect = 300ms;
    EXPECT_EQ(errorOf([&] { NetworkTransport channel(NetworkAddress::parse(name), limits); }),
              PrinterError::openFailed("无法连接网络打印机 " + name + "：300 毫秒内没有应答"));
}

TEST(NetworkTransport, ANameThatCannotBeResolvedSaysSo) {
    const std::optional<PrinterError> error = errorOf([] {
        NetworkTransport channel(NetworkAddress{"no-such-printer.invalid", 9100});
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PrinterError::Kind::openFailed);
    EXPECT_TRUE(error->message().starts_with("无法解析网络打印机地址 no-such-printer.invalid："))
        << error->message();
}

TEST(NetworkTransport, APrinterThatResetsMidJobFailsTheSendWithTheBytesItTook) {
    TcpTestPrinter::Behaviour behaviour;
    behaviour.resetAfter = 64 * 1024;
    behaviour.receiveBuffer = 4096;
    TcpTestPrinter printer("127.0.0.1", behaviour);
    // More than the sender's and the printer's buffers hold together.
    const Bytes job = patternBytes(16 << 20);
    NetworkTransport channel(NetworkAddress::parse(printer.hostOption()));
    const std::optional<PrinterError> error = errorOf([&] { channel.send(job); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PrinterError::Kind::writeFailed);
    const std::string prefix = "网络打印机 " + printer.hostOption() + " 写入失败（打印机已接收 ";
    EXPECT_TRUE(error->message().starts_with(prefix)) << error->message();
    EXPECT_TRUE(error->message().ends_with("/16777216 字节）：打印机重置了连接"))
        << error->message();
    const std::optional<Bytes> received = printer.waitForJob();
    ASSERT_TRUE(received);
    EXPECT_TRUE(std::equal(received->begin(), received->end(), job.begin()));
    // What the printer's system acknowledged: at most what reached it, the part its program
    // read and what waited in its small buffer.
    const std::size_t acknowledged = acknowledgedCount(error->message());
    EXPECT_GT(acknowledged, 0u);
    EXPECT_LE(acknowledged, received->size() + 65536);
    channel.close();
}

TEST(NetworkTransport, APrinterThatTakesNothingEndsTheSendAtTheStallLimit) {
    TcpTestPrinter::Behaviour behaviour;
    behaviour.neverReads = true;
    behaviour.receiveBuffer = 4096;
    TcpTestPrinter printer("127.0.0.1", behaviour);
    NetworkTransport::Limits limits;
    limits.stall = 300ms;
    NetworkTransport channel(NetworkAddress::parse(printer.hostOption()), limits);
    const Bytes job = patternBytes(16 << 20);
    std::size_t lastReported = 0;
    const std::optional<PrinterError> error = errorOf(
        [&] { channel.send(job, [&](std::size_t taken, std::size_t) { lastReported = taken; }); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PrinterError::Kind::writeFailed);
    EXPECT_TRUE(error->message().starts_with("网络打印机 " + printer.hostOption() +
                                             " 写入失败（打印机已接收 "))
        << error->message();
    EXPECT_TRUE(error->message().ends_with("/16777216 字节）：打印机 0.3 秒内没有接收任何数据"))
        << error->message();
    EXPECT_GE(acknowledgedCount(error->message()), lastReported);
    EXPECT_LT(lastReported, job.size());
    // The channel stays open after a failed send; closing gives up on what is still queued.
    channel.close();
}

// A job that fits into the buffers between us and a printer that never reads was once reported
// sent; the printer has taken it only once it acknowledged every byte.
TEST(NetworkTransport, AJobInBuffersAloneIsNotSent) {
    TcpTestPrinter::Behaviour behaviour;
    behaviour.neverReads = true;
    behaviour.receiveBuffer = 4096;
    TcpTestPrinter printer("127.0.0.1", behaviour);
    NetworkTransport::Limits limits;
    limits.stall = 500ms;
    NetworkTransport channel(NetworkAddress::parse(printer.hostOption()), limits);
    const std::optional<PrinterError> error = errorOf([&] { channel.send(patternBytes(500000)); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message().ends_with("/500000 字节）：打印机 0.5 秒内没有接收任何数据"))
        << error->message();
    EXPECT_LT(acknowledgedCount(error->message()), 500000u);
}

// A printer that takes the connection and ends it at once, or resets it, has taken nothing,
// however small the job, and the job fails worded as it happened.
TEST(NetworkTransport, APrinterThatClosesOrResetsAtOnceFailsEvenASmallJob) {
    TcpTestPrinter::Behaviour closes;
    closes.closesAtOnce = true;
    TcpTestPrinter::Behaviour resets;
    resets.resetAfter = 0;
    const std::pair<TcpTestPrinter::Behaviour, std::string> cases[] = {
        {closes, "打印机关闭了连接"}, {resets, "打印机重置了连接"}};
    for (const auto& [behaviour, cause] : cases) {
        SCOPED_TRACE(cause);
        TcpTestPrinter printer("127.0.0.1", behaviour);
        NetworkTransport channel(NetworkAddress::parse(printer.hostOption()));
        ASSERT_TRUE(printer.waitForJob()) << "the printer ended the connection";
        const Bytes job = PrinterPresets::receipt("order 42");
        const auto error = errorOf([&] { channel.send(job); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message(), "网络打印机 " + printer.hostOption() +
                                        " 写入失败（打印机已接收 0/" + std::to_string(job.size()) +
                                        " 字节）：" + cause);
    }
}

TEST(NetworkTransport, RepliesReachTheReceiveHandler) {
    TcpTestPrinter printer("::1");
    printer.responder().setReplies({{0x16, 0x12, 0x12, 0x12}});
    NetworkTransport channel(NetworkAddress::parse(printer.hostOption()));
    std::mutex mutex;
    std::condition_variable arrived;
    Bytes replies;
    channel.setReceiveHandler([&](const Bytes& chunk) {
        std::lock_guard lock(mutex);
        replies.insert(replies.end(), chunk.begin(), chunk.end());
        arrived.notify_all();
    });
    channel.send(Bytes{0x10, 0x04, 0x01});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return !replies.empty(); }));
        EXPECT_EQ(replies, Bytes{0x16});
    }
    channel.close();
}

TEST(NetworkTransport, AHandlerMayCloseItsChannel) {
    TcpTestPrinter printer("127.0.0.1");
    NetworkTransport channel(NetworkAddress::parse(printer.hostOption()));
    std::mutex mutex;
    std::condition_variable closed;
    bool done = false;
    channel.setReceiveHandler([&](const Bytes&) {
        channel.close();
        std::lock_guard lock(mutex);
        done = true;
        closed.notify_all();
    });
    channel.send(Bytes{0x10, 0x04, 0x02});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(closed.wait_for(lock, 10s, [&] { return done; }));
    }
    EXPECT_EQ(errorOf([&] { channel.send(Bytes{0x0A}); }), PrinterError::notConnected());
    EXPECT_EQ(printer.waitForJob(), (Bytes{0x10, 0x04, 0x02}));
}

TEST(NetworkTransport, EmptyJobsAndClosedChannels) {
    TcpTestPrinter printer("127.0.0.1");
    NetworkTransport channel(NetworkAddress::parse(printer.hostOption()));
    bool reported = false;
    channel.send(Bytes{}, [&](std::size_t, std::size_t) { reported = true; });
    EXPECT_FALSE(reported);
    channel.close();
    channel.close();
    EXPECT_EQ(errorOf([&] { channel.send(Bytes{}); }), PrinterError::notConnected());
    EXPECT_EQ(errorOf([&] { channel.send(Bytes{0x0A}); }), PrinterError::notConnected());
    EXPECT_EQ(printer.waitForJob(), Bytes{});
}

// The same printers through the built program, many times over: whether the printer's system
// acknowledged the job before its program closed the connection or not, a job to a printer that
// turns connections away is never reported sent (exit 1 every time, never 0).
TEST(NetworkTransport, TheProgramNeverReportsAJobToAPrinterThatTurnsConnectionsAway) {
    TcpTestPrinter::Behaviour closes;
    closes.closesAtOnce = true;
    TcpTestPrinter::Behaviour resets;
    resets.resetAfter = 0;
    for (const TcpTestPrinter::Behaviour& behaviour : {closes, resets}) {
        TcpTestPrinter printer("127.0.0.1", behaviour);
        for (int attempt = 0; attempt < 10; ++attempt) {
            const ProgramRun run =
                runProgram(QZ_PRINTER_EXE, {"send-text", "--text", "order 42", "--transport",
                                            "network", "--host", printer.hostOption()});
            EXPECT_EQ(run.status, 1) << run.out;
            EXPECT_TRUE(run.err.ends_with("关闭了连接\n") || run.err.ends_with("重置了连接\n"))
                << run.err;
        }
    }
}

} // namespace
