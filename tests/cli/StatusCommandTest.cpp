// `status` and the network channel on the command line: the same table of printer states over
// TCP, a serial line and the simulated USB bus (bulk and HID), and the built program end to end.

#include "CommandLineInterface.h"
#include "ProgramRun.h"
#include "SimulatedUSB.h"
#include "TestPrinter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <sstream>
#include <thread>

namespace {

// Starts a process-wide alarm while static objects are built: if the tests still run after 240
// seconds, SIGALRM's default action ends the process instead of leaving it hung on a printer that
// never answers; the returned value is unused.
[[maybe_unused]] const unsigned watchdog = ::alarm(240);

using Replies = std::array<std::uint8_t, 4>;

// Exit code and everything written to standard output and standard error by one command run in
// this process.
struct RunResult {
    int status = 0;
    std::string out;
    std::string err;
};

// Runs the command line in-process with string streams for its output; without a bus it gets a
// local empty one, so any USB lookup finds no device, and the lp and lpstat paths lead nowhere, so
// no real print system is reached.
RunResult run(const std::vector<std::string>& arguments, SimulatedUSBBus* bus = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    CommandLineEnvironment environment(out, err);
    SimulatedUSBBus empty;
    // `empty` lives until this function returns, which covers the whole `run` call that uses it.
    environment.channels.usbPlatform = bus != nullptr ? bus : &empty;
    environment.channels.lpPath = "/nonexistent/lp";
    environment.channels.lpstatPath = "/nonexistent/lpstat";
    RunResult result;
    result.status = CommandLineInterface::run(arguments, environment);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// One printer state: a label for failure messages, the four bytes the printer gives to the four
// queries in order, the expected exit code and the expected standard output.
struct StateCase {
    std::string name;
    Replies replies;
    int status;
    std::string out;
};

// The exit code splits the states: each row whose output starts with "离线" expects 2, the others 0,
// and one reply can give several lines, e.g. PaperOut's four bytes give three.
const std::vector<StateCase> states = {
    {"Ready", {0x12, 0x12, 0x12, 0x12}, 0, "就绪\n"},
    {"PaperNearEnd", {0x12, 0x12, 0x12, 0x1E}, 0, "纸将尽\n"},
    {"CoverOpen", {0x1A, 0x16, 0x12, 0x12}, 2, "离线\n开盖\n"},
    {"PaperOut", {0x1A, 0x32, 0x12, 0x7E}, 2, "离线\n纸将尽\n缺纸\n"},
    {"CutterError", {0x1A, 0x52, 0x1A, 0x12}, 2, "离线\n出错\n切刀错误\n"},
    {"Overheated", {0x1A, 0x52, 0x52, 0x12}, 2, "离线\n出错\n可自动恢复错误\n"},
};

/// A channel kind with a printer behind it that answers with scripted replies.
class StatusRig {
public:
    // Each rig owns its printer, and the bus it hands out, for as long as it lives.
    virtual ~StatusRig() = default;
    // Sets what the printer answers from now on; `std::nullopt` makes it give no reply at all.
    virtual void script(std::optional<Replies> replies) = 0;
    virtual std::vector<std::string> channelOptions() = 0;
    /// The same printer as one address (--to).
    virtual std::string address() = 0;
    // Only USBRig puts devices on this bus; for the network and serial rigs it stays empty and is
    // passed along only so the USB channel finds nothing.
    SimulatedUSBBus* bus() { return &bus_; }

protected:
    SimulatedUSBBus bus_;
};

// A TCP printer on IPv4 loopback; the options and the address are built from the same
// `hostOption()`, so both reach it.
class NetworkRig final : public StatusRig {
public:
    void script(std::optional<Replies> replies) override {
        printer_.responder().setReplies(replies);
    }
    std::vector<std::string> channelOptions() override {
        return {"--transport", "network", "--host", printer_.hostOption()};
    }
    std::string address() override { return "tcp:" + printer_.hostOption(); }

private:
    TcpTestPrinter printer_{"127.0.0.1"};
};

// A printer on a pseudo-terminal; the baud rate is 9600 in the options and in the address alike,
// so both forms open the line the same way.
class SerialRig final : public StatusRig {
public:
    void script(std::optional<Replies> replies) override {
        printer_.responder().setReplies(replies);
    }
    std::vector<std::string> channelOptions() override {
        return {"--transport", "serial", "--port", printer_.path(), "--baud", "9600"};
    }
    std::string address() override { return "serial:" + printer_.path() + "?baud=9600"; }

private:
    PtyTestPrinter printer_;
};

/// Answers through the simulated device's `answer` hook; a HID printer pads each reply to a
/// whole input report.
class USBRig final : public StatusRig {
public:
    // The hook captures `this` and reads `responder_` only when called; the hook is stored on a
    // device in `bus_`, which this rig owns, so it never outlives the rig.
    explicit USBRig(bool hid) : hid_(hid) {
        auto answer = [this, hid](const Bytes& written) {
            Bytes reply = responder_.feed(written);
            // Only a real reply is padded, so a printer scripted not to answer sends no report;
            // e.g. the single byte 12 becomes 12 00 00 00 00 00 00 00.
            if (hid && !reply.empty()) {
                reply.resize(8, 0x00);
            }
            return reply;
        };
        if (hid) {
            // These IDs and this location are the ones that `channelOptions()` and `address()`
            // name.
            bus_.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x14100000))->answer = answer;
        } else {
            bus_.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14100000))->answer = answer;
        }
    }
    void script(std::optional<Replies> replies) override { responder_.setReplies(replies); }
    std::vector<std::string> channelOptions() override {
        // The options give only the vendor and product IDs, so the bulk and the HID rig share
        // them; each rig has only one device on its bus.
        return {"--transport", "usb", "--vid", "0485", "--pid", "5741"};
    }
    std::string address() override {
        return (hid_ ? "hid:" : "usb:") + std::string("0485:5741@14100000");
    }

private:
    StatusResponder responder_;
    bool hid_ = false;
};

// Any kind other than "Network" or "Serial" gives a USB rig, a HID one only for "HID"; so "USB" is
// the bulk device.
std::unique_ptr<StatusRig> makeRig(const std::string& kind) {
    if (kind == "Network") {
        return std::make_unique<NetworkRig>();
    }
    if (kind == "Serial") {
        return std::make_unique<SerialRig>();
    }
    return std::make_unique<USBRig>(kind == "HID");
}

// E.g. a network rig with {"--json", "true"} gives status, --transport, network, --host, its host,
// --json, true: the extra options always come last.
std::vector<std::string> statusArguments(StatusRig& rig, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"status"};
    for (const std::string& option : rig.channelOptions()) {
        arguments.push_back(option);
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

class StatusOverEveryChannel : public ::testing::TestWithParam<std::string> {};

// One rig serves the whole table: each row rescripts the same printer before it is asked again.
TEST_P(StatusOverEveryChannel, PrintsTheConditionsAndExitsByWhetherThePrinterCanPrint) {
    const std::unique_ptr<StatusRig> rig = makeRig(GetParam());
    for (const StateCase& state : states) {
        rig->script(state.replies);
        // The rig's bus is passed even for network and serial rigs, which leaves their USB channel
        // with nothing to find.
        const RunResult result = run(statusArguments(*rig), rig->bus());
        EXPECT_EQ(result.status, state.status) << state.name << ": " << result.err;
        EXPECT_EQ(result.out, state.out) << state.name;
        EXPECT_EQ(result.err, "") << state.name;
    }
}

// The answers given through the channel options are the reference; the address form must give the
// same lines, exit 0 and no error.
TEST_P(StatusOverEveryChannel, TheChannelsAddressReachesTheSamePrinter) {
    const std::unique_ptr<StatusRig> rig = makeRig(GetParam());
    rig->script(StatusResponder::ready);
    const RunResult byOptions = run(statusArguments(*rig), rig->bus());
    const RunResult byAddress = run({"status", "--to", rig->address()}, rig->bus());
    EXPECT_EQ(byAddress.status, 0) << byAddress.err;
    EXPECT_EQ(byAddress.out, byOptions.out);
    EXPECT_EQ(byAddress.err, "");
}

// The same bytes as the PaperOut row: JSON lists every condition, not only the true ones, in a
// fixed order, and the four raw replies as spaced hex.
TEST_P(StatusOverEveryChannel, JsonShowsEveryConditionAndTheRawReplies) {
    const std::unique_ptr<StatusRig> rig = makeRig(GetParam());
    rig->script(Replies{0x1A, 0x32, 0x12, 0x7E});
    const RunResult result = run(statusArguments(*rig, {"--json", "true"}), rig->bus());
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out,
              "{\"offline\":true,\"coverOpen\":false,\"paperFedByButton\":false,\"error\":false,"
              "\"paperNearEnd\":true,\"paperOut\":true,\"cutterError\":false,"
              "\"unrecoverableError\":false,\"autoRecoverableError\":false,\"ready\":false,"
              "\"reply\":\"1A 32 12 7E\"}\n");
}

// No answer is exit 1 with nothing on standard output, unlike exit 2, which is a state the printer
// did report.
TEST_P(StatusOverEveryChannel, APrinterThatDoesNotAnswerIsAnErrorNotAState) {
    const std::unique_ptr<StatusRig> rig = makeRig(GetParam());
    rig->script(std::nullopt);
    const RunResult result = run(statusArguments(*rig), rig->bus());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "错误：打印机在 2 秒内没有回复状态查询 10 04 01\n");
}

// The name generator appends the parameter to each test name, e.g.
// `Channels/StatusOverEveryChannel.JsonShowsEveryConditionAndTheRawReplies/HID`.
INSTANTIATE_TEST_SUITE_P(Channels, StatusOverEveryChannel,
                         ::testing::Values("Network", "Serial", "USB", "HID"),
                         [](const auto& parameter) { return parameter.param; });

// No bus is passed, so `run` supplies its empty one; the rejected reply comes back in the error as
// spaced hex.
TEST(StatusCommand, ARepliesThatIsNoStatusByteIsAnError) {
    NetworkRig rig;
    rig.script(Replies{0x12, 0x10, 0x12, 0x12});
    const RunResult result = run(statusArguments(rig));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "错误：打印机的状态回复无效：12 10 12 12\n");
}

// A byte the printer sends unasked is never taken for a reply, wherever it falls between a
// query and its answer: read as the second reply it once made a ready printer "cover open".
TEST(StatusCommand, AStrayByteIsNeverTakenForAReply) {
    using std::chrono::milliseconds;
    // Each row's name states the reply delay and the stray it sets up; the expected result is the
    // same for all: a ready printer, exit 0.
    const std::pair<std::string, StatusQuirks> cases[] = {
        {"prompt replies, a stray 100 ms after the first", {milliseconds(0), 0x16}},
        {"replies after 30 ms, a stray 100 ms after the first", {milliseconds(30), 0x16}},
        {"replies after 60 ms, a stray 100 ms after the first", {milliseconds(60), 0x16}},
        {"replies after 40 ms, a stray that is no status byte", {milliseconds(40), 0xFF}},
        {"replies after 110 ms, a stray 100 ms after the first", {milliseconds(110), 0x16}},
    };
    // Both printers live for the whole test, and quirks set on a responder stay until the next row
    // replaces them.
    TcpTestPrinter network("127.0.0.1");
    PtyTestPrinter serial;
    const std::pair<StatusResponder*, std::vector<std::string>> printers[] = {
        {&network.responder(), {"status", "--to", "tcp:" + network.hostOption()}},
        {&serial.responder(), {"status", "--to", "serial:" + serial.path() + "?baud=9600"}},
    };
    // `arguments[2]` is the `--to` address, which names the printer in failure messages.
    for (const auto& [responder, arguments] : printers) {
        for (const auto& [name, quirks] : cases) {
            responder->setQuirks(quirks);
            const RunResult result = run(arguments);
            EXPECT_EQ(result.status, 0) << arguments[2] << ", " << name << ": " << result.err;
            EXPECT_EQ(result.out, "就绪\n") << arguments[2] << ", " << name;
            // Let the stray of a case that ended first go by before the next one starts.
            std::this_thread::sleep_for(milliseconds(150));
        }
    }
}

// A CUPS queue cannot answer; without channel options the command says so and names the
// options that choose a printer that can, not "没有默认打印机" as it once did.
TEST(StatusCommand, ACUPSQueueCannotBeAsked) {
    // The message for every form that did not name a channel itself; the `cups:` address gets a
    // shorter one.
    const std::string chooseAnother =
        "错误：CUPS 队列不能回传打印机状态，请用 --to 或 --transport 选择串口（serial）、USB（usb）"
        "或网络（network）打印机\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"status"}, chooseAnother},
        {{"status", "--printer", "Receipts"}, chooseAnother},
        {{"status", "--transport", "cups"}, chooseAnother},
        {{"status", "--to", "cups:Receipts"},
         "错误：CUPS 队列不能回传打印机状态，请改用 serial、usb 或 network\n"},
    };
    for (const auto& [arguments, error] : cases) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, 1) << arguments.size();
        EXPECT_EQ(result.err, error) << arguments.size();
    }
}

// ---- The built program ----------------------------------------------------------------------

ProgramRun qz(const std::vector<std::string>& arguments) {
    // Runs the built executable with Qt's offscreen platform, so it needs no display.
    return runProgram(QZ_PRINTER_EXE, arguments, {{"QT_QPA_PLATFORM", "offscreen"}});
}

TEST(NetworkCommandLine, SendTextReachesTheNetworkPrinter) {
    // The same job over IPv4 and IPv6 loopback, each with a printer of its own.
    for (const std::string address : {"127.0.0.1", "::1"}) {
        TcpTestPrinter printer(address);
        const ProgramRun sent = qz({"send-text", "--transport", "network", "--host",
                                    printer.hostOption(), "--text", "abc 中文"});
        EXPECT_EQ(sent.status, 0) << sent.err;
        EXPECT_EQ(sent.out, "打印数据已提交\n");
        // The printer must receive exactly the bytes the in-process text job builder makes for the
        // same text.
        EXPECT_EQ(printer.waitForJob(), CommandLineInterface::text({{"text", "abc 中文"}}));
    }
}

// One printer takes three jobs in turn; each `waitForJob` returns the next one.
TEST(NetworkCommandLine, EverySendingCommandWorksOverTheNetwork) {
    TcpTestPrinter printer("127.0.0.1");
    const ProgramRun hex = qz({"send-hex", "--hex", "1B 40 0A", "--transport", "network", "--host",
                               printer.hostOption()});
    EXPECT_EQ(hex.out, "十六进制数据已提交\n") << hex.err;
    EXPECT_EQ(printer.waitForJob(), (Bytes{0x1B, 0x40, 0x0A}));
    const ProgramRun selfTest =
        qz({"self-test", "--transport", "network", "--host", printer.hostOption()});
    EXPECT_EQ(selfTest.out, "自测页指令已提交\n") << selfTest.err;
    EXPECT_EQ(printer.waitForJob(), (Bytes{0x12, 0x54}));
    const ProgramRun image = qz({"send-image", "--file", QZ_FIXTURES_DIR "/black-1x1.gif",
                                 "--transport", "network", "--host", printer.hostOption()});
    EXPECT_EQ(image.out, "图片数据已提交\n") << image.err;
    const std::optional<Bytes> raster = printer.waitForJob();
    ASSERT_TRUE(raster);
    // The image job is checked only by its first two bytes and a length over 8, not byte for byte.
    EXPECT_TRUE(raster->size() > 8 && (*raster)[0] == 0x1D && (*raster)[1] == 0x76);
}

// A refused connection gives exit 1, no output and one error line naming the address and the
// reason.
TEST(NetworkCommandLine, ChannelFailuresAreOneErrorLine) {
    RefusingPort refusing;
    const std::string refused = "127.0.0.1:" + std::to_string(refusing.port());
    const ProgramRun run = qz({"send-text", "--transport", "network", "--host", refused});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "错误：无法连接网络打印机 " + refused + "：连接被拒绝\n");

    // Nothing answers: the program gives up at its connect limit instead of hanging.
    UnansweringPort silent;
    // The error names a 3-second limit, and the test's 240-second alarm bounds the wait if the
    // program hangs.
    const std::string unanswered = "127.0.0.1:" + std::to_string(silent.port());
    const ProgramRun hung = qz({"status", "--transport", "network", "--host", unanswered});
    EXPECT_EQ(hung.status, 1);
    EXPECT_EQ(hung.err, "错误：无法连接网络打印机 " + unanswered + "：3 秒内没有应答\n");
}

// The replies match the CoverOpen row; the built program must give the same exit code 2 and lines
// as the in-process runs.
TEST(NetworkCommandLine, StatusExitsWithTwoWhenThePrinterCannotPrint) {
    TcpTestPrinter printer("::1");
    printer.responder().setReplies(Replies{0x1A, 0x16, 0x12, 0x12});
    const ProgramRun run = qz({"status", "--transport", "network", "--host", printer.hostOption()});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "离线\n开盖\n");
    EXPECT_EQ(run.err, "");
}

} // namespace
