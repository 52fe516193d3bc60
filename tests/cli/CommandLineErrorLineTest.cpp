// What the command line leaves on standard error when it fails: one line of valid UTF-8 and
// nothing from the libraries, whatever bytes the arguments hold; and a lost standard output
// counts as a failure.

#include "ProgramRun.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"
#include "Utf8.h"

#include <QImage>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using Args = std::vector<std::string>;

/// Where no scheduler answers, so system printing finds no queue on any machine.
EnvironmentChanges withoutCups(const TemporaryDirectory& dir) {
    return {{"CUPS_SERVER", (dir.path() / "no-cups.sock").string()}};
}

::testing::AssertionResult isOneErrorLine(const ProgramRun& run) {
    if (run.status != 1) {
        return ::testing::AssertionFailure() << "status " << run.status << ", err " << run.err;
    }
    if (!run.err.starts_with("错误：") || run.err.find('\n') != run.err.size() - 1) {
        return ::testing::AssertionFailure() << "not one error line: " << run.err;
    }
    if (!Utf8::isValid(run.err)) {
        return ::testing::AssertionFailure() << "not UTF-8: " << run.err;
    }
    return ::testing::AssertionSuccess();
}

TEST(CommandLineErrorLine, ArgumentBytesThatAreNotUtf8AreEscaped) {
    TemporaryDirectory dir;
    const std::string folder = dir.path().string();
    struct Case {
        Args arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"\xFF"}, "未知命令：\\xFF"},
        {{"emit-text", "a\xFE"}, "无法识别参数：a\\xFE"},
        {{"emit-text", "--\xFF"}, "参数缺少值：--\\xFF"},
        {{"emit-image", "--file", folder + "/\xFF.png"}, "无法打开图片：" + folder + "/\\xFF.png"},
        {{"emit-text", "--output", folder + "/no/\xC3"},
         "无法写入文件 " + folder + "/no/\\xC3：No such file or directory"},
        {{"send-text", "--transport", "serial", "--port", folder + "/tty\xE4\xB8"},
         "无法打开串口 " + folder + "/tty\\xE4\\xB8：No such file or directory"},
        {{"read-serial", "--port", folder + "/\x80"},
         "无法打开串口 " + folder + "/\\x80：No such file or directory"},
        {{"system-print", "--printer", "Q\xFF\xFE"}, "找不到系统打印机：Q\\xFF\\xFE"},
        // Valid UTF-8 stays as it is; control characters would break the line.
        {{"中文\xF0\x9F\x98\x80"}, "未知命令：中文\xF0\x9F\x98\x80"},
        {{"a\nb\rc\td\x1B"}, "未知命令：a\\x0Ab\\x0Dc\td\\x1B"},
    };
    for (const Case& test : cases) {
        const ProgramRun run = runProgram(QZ_PRINTER_EXE, test.arguments, withoutCups(dir));
        EXPECT_TRUE(isOneErrorLine(run));
        EXPECT_EQ(run.err, "错误：" + test.line + "\n");
    }
}

TEST(CommandLineErrorLine, ImageDecoderWarningsStayOffTheTerminal) {
    TemporaryDirectory dir;
    const std::string path = (dir.path() / "crc.png").string();
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::black);
    picture.setDotsPerMeterX(2835); // Qt writes these as an ancillary pHYs chunk
    picture.setDotsPerMeterY(2835);
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    std::string bytes;
    {
        std::ifstream file(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), {});
    }
    // Break the pHYs chunk's checksum: libpng warns about it through Qt's image I/O messages.
    const std::size_t chunk = bytes.find("pHYs");
    ASSERT_NE(chunk, std::string::npos);
    bytes[chunk + 4 + 9] ^= 0x55; // the checksum follows the 9 data bytes
    std::ofstream(path, std::ios::binary) << bytes;

    const ProgramRun run = runProgram(QZ_PRINTER_EXE, {"emit-image", "--file", path});
    // Whether a damaged ancillary chunk refuses the picture is the decoder's call; either way
    // nothing but the outcome reaches standard error.
    if (run.status == 0) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_TRUE(isOneErrorLine(run));
    }
    EXPECT_EQ(run.err.find("qt."), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("libpng"), std::string::npos) << run.err;
}

TEST(CommandLineErrorLine, DamagedPictureWithByteFFInItsNameGivesOneLine) {
    TemporaryDirectory dir;
    // Saved under a plain name (Qt takes names as text), then written cut off under one that
    // holds the byte FF.
    const std::string whole = (dir.path() / "photo.png").string();
    const std::string path = (dir.path() / "photo\xFF.png").string();
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) * 2));
        }
    }
    ASSERT_TRUE(picture.save(QString::fromStdString(whole), "PNG"));
    std::string bytes;
    {
        std::ifstream file(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), {});
    }
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 2);

    const ProgramRun run = runProgram(QZ_PRINTER_EXE, {"emit-image", "--file", path});
    EXPECT_TRUE(isOneErrorLine(run));
    EXPECT_EQ(run.err, "错误：图片数据已损坏：" + (dir.path() / "photo\\xFF.png").string() + "\n");
}

/// Runs the program with standard output on /dev/full (or closed) and standard error in a file.
ProgramRun runWithBrokenOutput(const Args& arguments, bool closed, const TemporaryDirectory& dir) {
    const std::string errors = (dir.path() / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (closed) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::vector<std::string> argv0 = {QZ_PRINTER_EXE};
    argv0.insert(argv0.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argv0) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, QZ_PRINTER_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start the program";
        return run;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream file(errors, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(file), {});
    return run;
}

TEST(CommandLineErrorLine, LostStandardOutputIsAFailure) {
    TemporaryDirectory dir;
    TcpTestPrinter printer;
    struct Case {
        Args arguments;
        bool closed;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"emit-text", "--text", "abc"}, false, "无法写入标准输出：No space left on device"},
        {{"emit-text", "--text", "abc"}, true, "无法写入标准输出：Bad file descriptor"},
        {{"help"}, false, "无法写入标准输出：No space left on device"},
        // Far more than one buffer: the write fails before the final flush.
        {{"emit-text", "--text", std::string(20000, 'x')}, false, "无法写入标准输出"},
        // The command's own failure is the one line.
        {{"bogus"}, false, "未知命令：bogus"},
        // After the printer took the job only the summary is lost: a retry would print twice.
        {{"send-text", "--text", "abc", "--to", "tcp:" + printer.hostOption()},
         false,
         "任务已送达，只有结果无法写入标准输出：No space left on device（请勿重发）"},
    };
    for (const Case& test : cases) {
        const ProgramRun run = runWithBrokenOutput(test.arguments, test.closed, dir);
        EXPECT_TRUE(isOneErrorLine(run)) << test.line;
        EXPECT_TRUE(run.err.starts_with("错误：" + test.line)) << run.err;
    }
}

} // namespace
