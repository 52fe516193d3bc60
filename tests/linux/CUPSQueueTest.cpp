// CUPS queues on a private scheduler (CupsRig): lp and lpstat are the real tools, the queues
// write raw jobs byte for byte into files the test reads back.

#include "CUPSClient.h"
#include "CUPSTransport.h"
#include "CupsRig.h"
#include "DataUtils.h"
#include "ErrorOf.h"
#include "PrinterError.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every wait in these tests has its own limit; this one ends a run that hangs anyway.
[[maybe_unused]] const unsigned watchdog = ::alarm(240);

class CupsQueues : public testing::Test {
protected:
    /// The program as a user runs it, pointed at the private scheduler.
    ProgramRun run(const std::vector<std::string>& arguments) {
        return CupsRig::runTool(
            QZ_PRINTER_EXE, arguments, std::nullopt,
            {{"CUPS_SERVER", rig_.server()}, {"LPDEST", std::nullopt}, {"PRINTER", std::nullopt}},
            60s);
    }

    /// The bytes `emit-text` or `emit-image` prints for the same options.
    Bytes emitted(const std::vector<std::string>& arguments) {
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        return DataUtils::hex(result.out.substr(0, result.out.find('\n')));
    }

    std::string writePicture() {
        QImage picture(120, 40, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.fillRect(10, 5, 60, 20, Qt::black);
        painter.setPen(QColor(90, 90, 90));
        painter.drawLine(0, 39, 119, 0);
        painter.end();
        const std::string path = rig_.directory() + "/picture 1.png";
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    CupsRig rig_;
};

TEST_F(CupsQueues, RawJobOfEveryByteValueArrivesUnchanged) {
    rig_.addQueue("Raw");
    Bytes job(256);
    for (int i = 0; i < 256; ++i) {
        job[i] = static_cast<std::uint8_t>(i);
    }
    CUPSTransport channel("Raw");
    channel.send(job);
    EXPECT_EQ(rig_.waitForOutput("Raw"), job);
}

TEST_F(CupsQueues, ListPrintersReportsStatesAndTheDefault) {
    rig_.addQueue("Receipt");
    rig_.addQueue("Off", false);
    rig_.addQueue("brother");
    rig_.addQueue("Zebra");
    rig_.setDefault("Off");
    const std::vector<SystemPrinter> expected = {{"Off", false, true},
                                                 {"Receipt", true, false},
                                                 {"Zebra", true, false},
                                                 {"brother", true, false}};
    EXPECT_EQ(CUPSClient::listPrinters(), expected);
}

TEST_F(CupsQueues, AnEmptySchedulerHasNoQueues) {
    EXPECT_EQ(CUPSClient::listPrinters(), std::vector<SystemPrinter>{});
    const ProgramRun listed = run({"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(listed.out.ends_with("\nCUPS 打印机：\n  无\n")) << listed.out;
}

TEST_F(CupsQueues, EverySendCommandDeliversExactlyTheEmittedBytes) {
    const std::string picture = writePicture();
    const std::string hostileText = "-x $(touch " + rig_.directory() + "/ran) `id`; \"价格\" 'y'";
    struct Case {
        std::vector<std::string> send;
        std::vector<std::string> emit;
        std::string successLine;
    };
    const Case cases[] = {
        {{"send-text"}, {"emit-text"}, "打印数据已提交"},
        {{"send-text", "--text", hostileText, "--receipt", "false"},
         {"emit-text", "--text", hostileText, "--receipt", "false"},
         "打印数据已提交"},
        {{"send-text", "--text", "Label 标签", "--label", "true"},
         {"emit-text", "--text", "Label 标签", "--label", "true"},
         "打印数据已提交"},
        {{"send-image", "--file", picture, "--width", "64"},
         {"emit-image", "--file", picture, "--width", "64"},
         "图片数据已提交"},
        {{"send-hex", "--hex", "00 1b-40,FF 0a"}, {}, "十六进制数据已提交"},
        {{"self-test"}, {}, "自测页指令已提交"},
    };
    const std::vector<Bytes> fixed = {{}, {}, {}, {}, {0x00, 0x1B, 0x40, 0xFF, 0x0A}, {0x12, 0x54}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string queue = "Q" + std::to_string(i);
        rig_.addQueue(queue);
        const Bytes expected = c.emit.empty() ? fixed[i] : emitted(c.emit);
        ASSERT_FALSE(expected.empty());

        std::vector<std::string> arguments = c.send;
        for (const char* option : {"--transport", "cups", "--printer"}) {
            arguments.emplace_back(option);
        }
        arguments.push_back(queue);
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.status, 0) << c.send[0] << ": " << result.err;
        EXPECT_EQ(result.out, c.successLine + "\n");
        const Bytes received = rig_.waitForOutput(queue);
        EXPECT_TRUE(received == expected)
            << c.send[0] << "\n got " << DataUtils::hexString(received) << "\nwant "
            << DataUtils::hexString(expected);
    }
    EXPECT_FALSE(fs::exists(rig_.directory() + "/ran"));
}

TEST_F(CupsQueues, WithoutPrinterOptionTheDefaultQueueIsUsed) {
    rig_.addQueue("Other");
    rig_.addQueue("Receipt");
    // CUPS is also the channel when --transport is absent.
    const ProgramRun noDefault = run({"self-test"});
    EXPECT_EQ(noDefault.status, 1);
    EXPECT_EQ(noDefault.err, "错误：没有默认打印机，请指定 --printer\n");

    rig_.setDefault("Receipt");
    const ProgramRun result = run({"self-test"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "自测页指令已提交\n");
    EXPECT_EQ(rig_.waitForOutput("Receipt"), (Bytes{0x12, 0x54}));
    EXPECT_EQ(rig_.jobCount("Other"), 0u);
}

TEST_F(CupsQueues, ListShowsDefaultAndDisabledMarks) {
    rig_.addQueue("Receipt");
    rig_.addQueue("Paused", false);
    rig_.addQueue("Both", false);
    rig_.setDefault("Both");
    const ProgramRun result = run({"list"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("本机工具：\n  可用  /usr/bin/lp\n")) << result.out;
    EXPECT_TRUE(result.out.ends_with(
        "\n\nCUPS 打印机：\n  Both（默认）（已停用）  cups:Both\n  Paused（已停用）  cups:Paused\n"
        "  Receipt  cups:Receipt\n"))
        << result.out;
}

TEST_F(CupsQueues, RefusedJobsFailWithLpsOwnMessage) {
    const std::string receipt = rig_.addQueue("Receipt");
    rig_.addQueue("Closed", true, false);
    struct Case {
        std::vector<std::string> arguments;
        std::string errorLine;
    };
    const Case cases[] = {
        {{"send-text", "--transport", "cups", "--printer", "Nope"},
         "错误：lp: Error - The printer or class does not exist.\n"},
        {{"self-test", "--printer", "Closed"},
         "错误：lp: Destination \"Closed\" is not accepting jobs.\n"},
        // The name reaches lp as one argument, never as an option of its own; a space cannot
        // be part of a queue name.
        {{"self-test", "--printer", "Receipt extra"},
         "错误：lp: Error - The printer or class does not exist.\n"},
        {{"self-test", "--printer", "-o"},
         "错误：lp: Error - The printer or class does not exist.\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments[0];
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.errorLine);
    }
    EXPECT_FALSE(fs::exists(receipt) && fs::file_size(receipt) > 0);
}

// Nothing to print is nothing to submit: lp would refuse an empty job, and the job it created
// first would wait in the queue until the scheduler gave up on it.
TEST_F(CupsQueues, AnEmptyJobSucceedsWithoutAJob) {
    rig_.addQueue("Receipt");
    const ProgramRun result = run({"send-hex", "--hex", "", "--printer", "Receipt"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "十六进制数据已提交\n");
    EXPECT_EQ(rig_.jobCount("Receipt"), 0u);
}

TEST_F(CupsQueues, QueueNamesWithShellSyntaxAreJustNames) {
    // CUPS allows these characters in names; nothing may run them and the job must arrive.
    const std::string marker = "qz-queue-name-ran";
    // (A leading hyphen is left to the case above: the rig's own lpstat calls cannot name it.)
    const std::string name = "Q;touch$IFS" + marker + "&$(id)|-x";
    ASSERT_EQ(name.find_first_of(" /\\?'\"#"), std::string::npos);
    rig_.addQueue(name);
    const ProgramRun result =
        run({"send-hex", "--hex", "41 42", "--transport", "cups", "--printer", name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(rig_.waitForOutput(name), (Bytes{0x41, 0x42}));
    const std::vector<SystemPrinter> printers = CUPSClient::listPrinters();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].name, name);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CupsQueues, AStoppedSchedulerFailsSendAndListWithTheToolsMessage) {
    rig_.addQueue("Receipt");
    rig_.stop();
    const auto sendError = errorOf([] { CUPSTransport("Receipt").send({0x12, 0x54}); });
    ASSERT_TRUE(sendError.has_value());
    EXPECT_EQ(sendError->kind(), PrinterError::Kind::commandFailed);
    EXPECT_EQ(sendError->message(), "lp: Error - The printer or class does not exist.");

    const ProgramRun sent = run({"self-test", "--printer", "Receipt"});
    EXPECT_EQ(sent.status, 1);
    EXPECT_EQ(sent.err, "错误：lp: Error - The printer or class does not exist.\n");

    // Without --printer the default queue is asked for: the scheduler is the problem, not a
    // missing default.
    const ProgramRun noDefault = run({"self-test"});
    EXPECT_EQ(noDefault.status, 1);
    EXPECT_EQ(noDefault.err, "错误：无法连接 CUPS 调度程序，请确认打印服务正在运行\n");

    // lpstat's message is passed on unchanged, with its own line feed.
    const ProgramRun listed = run({"list"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_TRUE(listed.out.starts_with("本机工具：\n")) << listed.out;
    EXPECT_NE(listed.out.find("\n\n串口：\n"), std::string::npos);
    EXPECT_NE(listed.out.find("\n\nUSB 设备：\n"), std::string::npos);
    EXPECT_TRUE(listed.out.ends_with("\n\nCUPS 打印机：\n")) << listed.out;
    EXPECT_EQ(listed.err, "错误：lpstat: Scheduler is not running.\n");

    const auto listError = errorOf([] { CUPSClient::listPrinters(); });
    ASSERT_TRUE(listError.has_value());
    EXPECT_EQ(listError->message(), "lpstat: Scheduler is not running.");
}

} // namespace
