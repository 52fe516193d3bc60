// `qz-printer serve` as a user starts it: the addresses it prints, one error line for options
// that are wrong or a port it cannot have, a clean stop on SIGTERM, printers kept from one start
// to the next.

#include "ProgramRun.h"
#include "ServeRig.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ServeCommand, WrongOptionsGetOneErrorLineAndNoService) {
    struct Case {
        std::vector<std::string> options;
        std::string error;
    };
    const Case cases[] = {
        {{"--listen", "8631"},
         "错误：--listen 应为 主机:端口，例如 localhost:8631、192.168.1.20:8631 或 "
         "*:8631（所有地址）\n"},
        {{"--printer", "cups:Receipt", "--name", "R"},
         "错误：打印服务只连接打印机本身，不接受 CUPS 队列：cups:Receipt（请用 serial:、usb:、hid: "
         "或 "
         "tcp: 地址）\n"},
        {{"--printer", "tcp:192.168.1.50"}, "错误：缺少参数 --name\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"serve", "--state", "/nonexistent/never-made"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramRun run = runProgram(QZ_PRINTER_EXE, arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.error);
    }
}

TEST(ServeCommand, SaysWhereItServesStopsCleanlyAndKeepsItsPrinters) {
    TemporaryDirectory state;
    {
        ServeRig serve("tcp:192.0.2.7:9100", {"--state", state.path().string()});
        const std::string address = "127.0.0.1:" + std::to_string(serve.port());
        EXPECT_EQ(serve.output(), "打印服务网页：http://" + address + "/\n" +
                                      "打印机 Receipt：ipp://" + address +
                                      "/ipp/print/Receipt（qz:tcp:192.0.2.7:9100）\n" + "日志：" +
                                      (state.path() / "serve.log").string() + "\n");
        EXPECT_EQ(serve.stop(), 0);
    }
    // The next start, without --printer, has the printer still.
    ServeRig again("", {"--state", state.path().string()});
    EXPECT_NE(
        again.output().find("打印机 Receipt：ipp://127.0.0.1:" + std::to_string(again.port()) +
                            "/ipp/print/Receipt（qz:tcp:192.0.2.7:9100）"),
        std::string::npos)
        << again.output();

    // A second service on the same port is refused in one line.
    const ProgramRun second = runProgram(
        QZ_PRINTER_EXE, {"serve", "--listen", "127.0.0.1:" + std::to_string(again.port()),
                         "--state", (state.path() / "second").string(), "--dns-sd", "false"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "错误：无法在 127.0.0.1:" + std::to_string(again.port()) +
                              " 上提供打印服务：地址不属于本机，或端口已被占用\n");
}

} // namespace
