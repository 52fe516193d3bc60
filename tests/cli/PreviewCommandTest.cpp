// qz-printer preview as a user runs it: a separate process, its output and the PNG it writes.

#include "CommandLineInterface.h"
#include "DataUtils.h"
#include "NormalPrint.h"
#include "PreviewFile.h"
#include "PreviewTestSupport.h"
#include "PrintJobs.h"
#include "PrinterSettingsCommands.h"
#include "ProgramRun.h"
#include "TemporaryDirectory.h"

#include <QImage>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Runs the real program in a separate process and collects its status and both outputs.
ProgramRun qz(const Args& arguments, const std::optional<Bytes>& input = std::nullopt) {
    return runProgram(QZ_PRINTER_EXE, arguments, {}, input);
}

class PreviewCommand : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (directory.path() / name).string(); }
    // Reads back a PNG the program wrote; a missing or unreadable file gives a null image, whose
    // size then fails the checks.
    QImage picture(const std::string& name) const {
        return QImage(QString::fromStdString(path(name)));
    }
    TemporaryDirectory directory;
};

TEST_F(PreviewCommand, WritesThePictureAndOneSummaryLine) {
    const ProgramRun run =
        qz({"preview", "--text", "abc", "--receipt", "false", "--output", path("plain.png")});
    EXPECT_EQ(run.status, 0);
    // 384 dots is the width used when no --paper-width is given and 30 dots is one line of text;
    // the count at the end is of unrecognised commands, none here.
    EXPECT_EQ(run.out, "已写入预览 " + path("plain.png") +
                           "：384 × 30 点（48.0 × 3.8 毫米），未识别 0 处\n");
    EXPECT_EQ(run.err, "");
    const QImage image = picture("plain.png");
    EXPECT_EQ(image.size(), QSize(384, 30));
}

// A name that is not UTF-8 is the file's name byte for byte, as --output of emit-text takes it;
// "o\xff.png" was written as "o\uFFFD.png".
TEST_F(PreviewCommand, WritesToTheNameItIsGivenByteForByte) {
    const std::string name = path("o\xff.png");
    const ProgramRun run = qz({"preview", "--text", "abc", "--output", name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(name));
    // The bytes EF BF BD are U+FFFD in UTF-8, so this also checks that no replaced name was
    // created beside the real one.
    EXPECT_FALSE(std::filesystem::exists(path("o\xEF\xBF\xBD.png")));
}

TEST_F(PreviewCommand, ListsEachUnknownCommandWithItsOffsetOnStandardError) {
    // Offsets count bytes of the job: 41 at 0, 1B 99 at 1, 42 at 3, 0A at 4 and 1D 01 at 5, so the
    // two unknown commands are reported at 1 and 5 while the picture is still written with status
    // 0.
    const ProgramRun run = qz({"preview", "--hex", "41 1B 99 42 0A 1D 01", "--paper-width", "576",
                               "--output", path("unknown.png")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "已写入预览 " + path("unknown.png") +
                           "：576 × 30 点（72.1 × 3.8 毫米），未识别 2 处\n");
    EXPECT_EQ(run.err, "?1 偏移 1：1B 99 （未识别的 ESC 指令）\n"
                       "?2 偏移 5：1D 01 （未识别的 GS 指令）\n");
    EXPECT_EQ(picture("unknown.png").width(), 576);
}

TEST_F(PreviewCommand, SaysAndDrawsEverythingInChinese) {
    // The findings on standard error and the notes on the paper; the virtual printer could word
    // them in English too.
    Bytes notes = NormalPrint::selfTest;
    append(notes, PrinterSettingsCommands::density(800));
    append(notes, PrinterSettingsCommands::printerName("打印机 A"));
    struct Case {
        const char* name;
        Bytes job;
        std::string err;
        bool drawsNotes;
    };
    // The first row's barcode command starts at offset 81 and is reported as 582 dots wide on
    // 384-dot paper; the label row declares a 600-dot label on the same paper.
    const Case cases[] = {
        {"sample receipt",
         PrintJobs::textJob(PrintJobs::TextJobKind::receipt, "QZ Printer macOS\n中文打印测试"),
         "?1 偏移 81：1D 6B 45 0D 51 5A 32 30 32 36 31 30 33 30 30 30 31 （条码宽 582 点，超出纸宽 "
         "384 点：右侧打印不出）\n",
         true},
        {"control and settings commands", notes, "", true},
        {"label wider than the paper",
         DataUtils::hex("1A 5B 01 00 00 00 00 58 02 64 00 00 1A 5D 00 1A 4F 00"),
         "?1 偏移 0：1A 5B 01 00 00 00 00 58 02 64 00 00 （标签宽 600 点，超出纸宽 384 "
         "点：右侧打印不出）\n",
         false},
        {"several findings", DataUtils::hex("07 1B 99 1D 01 1C 99 1F 99 0A"),
         "?1 偏移 0：07 （未识别的控制字符）\n?2 偏移 1：1B 99 （未识别的 ESC 指令）\n"
         "?3 偏移 3：1D 01 （未识别的 GS 指令）\n?4 偏移 5：1C 99 （未识别的 FS 指令）\n"
         "?5 偏移 7：1F 99 （未识别的设置指令）\n",
         false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Every row goes in on standard input and overwrites the same paper.png.
        const ProgramRun run =
            qz({"preview", "--input", "-", "--output", path("paper.png")}, row.job);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, row.err);
        // Both sides are converted to RGB32 so the comparison sees pixels, not whichever format
        // the PNG loader or the renderer chose.
        const QImage shown = picture("paper.png").convertToFormat(QImage::Format_RGB32);
        auto drawn = [&](ResolvedLanguage language) {
            return PreviewTestSupport::render(row.job, 384, language)
                .image.convertToFormat(QImage::Format_RGB32);
        };
        // The program's picture must equal an in-process render at 384 dots in Chinese.
        EXPECT_EQ(shown, drawn(ResolvedLanguage::chinese));
        // Only rows that draw notes can differ between languages, so only those are also checked
        // against the English render.
        if (row.drawsNotes) {
            EXPECT_NE(shown, drawn(ResolvedLanguage::english));
        }
    }
}

TEST_F(PreviewCommand, ReadsRawJobBytesFromAFileOrStandardInput) {
    const Bytes label = PrintJobs::textJob(PrintJobs::TextJobKind::label, "标签");
    {
        std::ofstream file(path("job.bin"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(label.data()),
                   static_cast<std::streamsize>(label.size()));
    }
    const ProgramRun fromFile =
        qz({"preview", "--input", path("job.bin"), "--output", path("file.png")});
    const ProgramRun fromStandardInput =
        qz({"preview", "--input", "-", "--output", path("stdin.png")}, label);
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(fromStandardInput.status, 0) << fromStandardInput.err;
    // The label job is 384 dots wide and 266 high, and reading it from a file or from standard
    // input gives the same picture.
    EXPECT_EQ(picture("file.png").size(), QSize(384, 266));
    EXPECT_EQ(picture("file.png"), picture("stdin.png"));
}

TEST_F(PreviewCommand, ReadsStandardInputFromTheStreamItIsGiven) {
    // In-process callers (tests, the fuzz harness) hand their own standard input over, and the
    // drawing as the Qt helper does.
    const Bytes label = PrintJobs::textJob(PrintJobs::TextJobKind::label, "标签");
    std::istringstream input(std::string(label.begin(), label.end()));
    std::ostringstream out;
    std::ostringstream err;
    // Running in-process, the environment's own input stream stands in for standard input and
    // PreviewFile::write draws the picture in this process.
    CommandLineEnvironment environment(out, err);
    environment.in = &input;
    environment.drawPreview = &PreviewFile::write;
    const int status = CommandLineInterface::run(
        {"preview", "--input", "-", "--output", path("given.png")}, environment);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(picture("given.png").size(), QSize(384, 266));
}

TEST_F(PreviewCommand, PreviewsThePictureJobThatEmitImageBuilds) {
    QImage source(100, 40, QImage::Format_RGB32);
    source.fill(Qt::black);
    ASSERT_TRUE(source.save(QString::fromStdString(path("black.png"))));
    // The 100 x 40 picture scaled to --width 50 keeps its aspect, becoming 50 x 20 dots.
    const ProgramRun run = qz(
        {"preview", "--file", path("black.png"), "--width", "50", "--output", path("image.png")});
    EXPECT_EQ(run.status, 0) << run.err;
    const QImage image = picture("image.png");
    ASSERT_EQ(image.size(), QSize(384, 20 + 30)); // 50 x 20 dots, then the line feed
    // Column 49 is the last black dot of the picture's bottom row and column 50 the first white
    // one, so the drawn width is exactly 50.
    EXPECT_TRUE(PreviewTestSupport::isBlack(image.pixel(49, 19)));
    EXPECT_TRUE(PreviewTestSupport::isWhite(image.pixel(50, 19)));
}

TEST_F(PreviewCommand, BadOptionsFailWithOneErrorLineAndWriteNothing) {
    const std::string out = path("never.png");
    struct Case {
        Args arguments;
        std::string error;
    };
    // Missing --output, two sources, a width outside 8...2040 or not a number, an odd count of hex
    // digits, CPCL content that fails its check, an unreadable input and an unwritable output.
    const std::vector<Case> cases = {
        {{"preview", "--text", "abc"}, "缺少参数 --output"},
        {{"preview", "--hex", "12", "--input", "-", "--output", out},
         "--hex、--input、--file 和 --doc 只能选一个"},
        {{"preview", "--paper-width", "7", "--output", out}, "--paper-width 必须为 8...2040"},
        {{"preview", "--paper-width", "wide", "--output", out}, "--paper-width 必须是整数"},
        {{"preview", "--hex", "1", "--output", out}, "十六进制内容必须包含完整的字节"},
        {{"preview", "--cpcl", "true", "--output", out},
         "CPCL 条码和二维码内容必须为单行 ASCII 文本"},
        {{"preview", "--input", path("missing.bin"), "--output", out},
         "无法读取文件 " + path("missing.bin") + "：No such file or directory"},
        {{"preview", "--hex", "0A", "--output", path("missing/x.png")},
         "无法写入文件 " + path("missing/x.png") + "：No such file or directory"},
    };
    for (const Case& row : cases) {
        const ProgramRun run = qz(row.arguments);
        EXPECT_EQ(run.status, 1) << row.error;
        EXPECT_EQ(run.out, "") << row.error;
        // Every message is prefixed with 错误： and ends in a newline, while standard output stays
        // empty.
        EXPECT_EQ(run.err, "错误：" + row.error + "\n");
    }
    // None of the cases that name never.png creates it.
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
