/*
 * Tests the qz-printer command line end to end by running the built executable through runProgram,
 * and compares its exit status, standard output and standard error exactly. Expected jobs come
 * from NormalPrint, PrinterPresets and CPCLPrint called in-process, so each run's hex or file
 * output is checked against what those calls return for the same options. Pictures are drawn with
 * Qt into a per-test TempDir before the program reads them. The last three tests call
 * parseOptions, required, integer and hexInteger directly and compare the text of the error each
 * one raises.
 */
#include "CommandLineInterface.h"
#include "DataUtils.h"
#include "ErrorOf.h"
#include "NormalPrint.h"
#include "PrinterError.h"
#include "ProgramRun.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>

namespace {

using Args = std::vector<std::string>;

// Runs the executable with these arguments and nothing else changed; the ProgramRun carries the
// exit status and both captured streams.
ProgramRun qz(const Args& arguments) {
    return runProgram(QZ_PRINTER_EXE, arguments);
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, which
// then fails whatever comparison uses it.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The form a job takes on standard output when no --output is given: its hex text followed by
// exactly one newline.
std::string hexLine(const Bytes& bytes) {
    return DataUtils::hexString(bytes) + "\n";
}

// Gives the description of the error the call raises; when it raises none, the placeholder makes
// the expectation fail with a readable value instead of crashing.
std::string errorMessage(const std::function<void()>& call) {
    const auto error = errorOf(call);
    return error ? error->errorDescription() : "(no error)";
}

// Each instance owns a fresh QTemporaryDir, so every test writes its pictures and jobs into its
// own directory that goes away with the object.
class TempDir {
public:
    std::string path(const std::string& name) const {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

    /// Saves a picture and returns its path.
    std::string save(const QImage& image, const std::string& name) const {
        const std::string file = path(name);
        // EXPECT rather than ASSERT: a failed save is recorded but the path is still returned, and
        // the program run on it then fails visibly too.
        EXPECT_TRUE(image.save(QString::fromStdString(file))) << file;
        return file;
    }

private:
    QTemporaryDir dir_;
};

// ARGB32 keeps an alpha channel, which the transparency test needs when it fills with
// Qt::transparent.
QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(CommandLineFrame, UsageTextIsPrintedForHelpAndNothingElseIsLookedAt) {
    const std::string usage = CommandLineInterface::usageText;
    // The 14 lines of the original text plus one line each for network printers and status, one
    // for pictures through pipes with dithering, one for channel addresses, two for documents,
    // the preview, the virtual printer, the print service and the cash drawer last.
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 23);
    EXPECT_NE(usage.find("\n  qz-printer send-text --to usb:0485:5741@01200000 [--text 文本]"),
              std::string::npos);
    EXPECT_NE(usage.find("\n  qz-printer emit-image --file - [--dither "
                         "threshold|floyd-steinberg|atkinson] [--output -]\n"),
              std::string::npos);
    EXPECT_NE(usage.find("\n  qz-printer send-text --transport network --host 192.168.1.50[:9100] "
                         "[--text 文本]\n"),
              std::string::npos);
    EXPECT_NE(usage.find("\n  qz-printer status --transport network --host 192.168.1.50 [--json "
                         "true]\n"),
              std::string::npos);
    EXPECT_NE(
        usage.find("\n  qz-printer preview [--text 文本 ... | --file 图片 [--width 384] | --hex "
                   "十六进制 | --input 文件 | --doc 小票.receipt] [--paper-width 384] --output "
                   "图片.png\n"),
        std::string::npos);
    EXPECT_NE(usage.find("\n  qz-printer virtual [--listen 127.0.0.1:9100|pty] --output 文件夹 "
                         "[--status ready|paper-near-end|paper-out|cover-open|offline] "
                         "[--paper-width 384|576] [--idle-limit 10]\n"),
              std::string::npos);
    // The text ends without a newline; the help runs below expect the program to add exactly one.
    EXPECT_TRUE(usage.ends_with(
        "\n  qz-printer serve [--listen localhost:8631] [--state 目录] [--printer 通道地址 --name "
        "名称 [--paper-width 384|576]] [--dns-sd false]   （IPP Everywhere 打印服务）\n"
        "  发送命令都可加 --drawer 2|5：打印后打开接在该引脚的钱箱"));
    // Without any argument the window starts instead (tests/window).
    for (const Args& arguments :
         {Args{"help"}, Args{"--help"}, Args{"help", "--bad"}, Args{"--help", "x", "y", "z"}}) {
        // help or --help in first place succeeds whatever follows, even an unknown option or stray
        // words, and writes nothing to standard error.
        const ProgramRun run = qz(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, usage + "\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLineFrame, FailuresPrintOneErrorLineAndExitOne) {
    TempDir dir;
    const std::string picture = dir.save(filled(8, 8, Qt::black), "p.png");
    const std::string tooWide = dir.save(filled(2041, 2, Qt::black), "wide.png");
    struct Case {
        Args arguments;
        std::string message;
    };
    // Where a case holds two faults, the expected line fixes which one wins: "bogus stray" and
    // "--text hello" show the words after the command are parsed before the command name is
    // judged, send-hex reports its missing --hex before the bad transport, and the bad transport
    // is reported before the text that cannot be encoded.
    const std::vector<Case> cases = {
        {{"bogus"}, "未知命令：bogus"},
        {{"List"}, "未知命令：List"},
        {{"list", "--help"}, "参数缺少值：--help"},
        {{"emit-text", "extra"}, "无法识别参数：extra"},
        {{"emit-text", "--text"}, "参数缺少值：--text"},
        {{"--text", "hello"}, "无法识别参数：hello"},
        {{"bogus", "stray"}, "无法识别参数：stray"},
        {{"emit-text", "--cpcl", "true"}, "CPCL 条码和二维码内容必须为单行 ASCII 文本"},
        {{"emit-text", "--text", "\xFF\xFE"}, "文本无法转换为 GBK/GB18030 编码"},
        {{"emit-text", "--text", "\xE4\xB8"}, "文本无法转换为 GBK/GB18030 编码"},
        {{"emit-image"}, "缺少参数 --file"},
        {{"emit-image", "--file", ""}, "缺少参数 --file"},
        {{"emit-image", "--file", "/nonexistent/x.png"}, "无法打开图片：/nonexistent/x.png"},
        {{"emit-image", "--file", picture, "--width", "abc"}, "--width 必须是整数"},
        {{"emit-image", "--file", picture, "--width", "0"}, "图片打印宽度必须大于 0"},
        {{"emit-image", "--file", tooWide, "--width", "2041"}, "图片尺寸超出 ESC/POS 光栅指令范围"},
        {{"send-text", "--transport", "SERIAL"}, "--transport 仅支持 serial、usb、cups 或 network"},
        {{"send-text", "--transport", "serial"}, "缺少参数 --port"},
        {{"send-text", "--transport", "serial", "--port", "/dev/x", "--baud", "9600x"},
         "--baud 必须是整数"},
        {{"send-text", "--transport", "usb"}, "缺少参数 --vid"},
        {{"send-text", "--transport", "usb", "--vid", "zz"}, "--vid 必须是 16 位十六进制数"},
        {{"send-text", "--transport", "usb", "--vid", "0485"}, "缺少参数 --pid"},
        {{"send-text", "--transport", "usb", "--vid", "0485", "--pid", "10000"},
         "--pid 必须是 16 位十六进制数"},
        {{"send-text", "--transport", "bad", "--text", "\xFF"},
         "--transport 仅支持 serial、usb、cups 或 network"},
        {{"send-hex", "--transport", "bad"}, "send-hex 需要 --hex"},
        {{"send-text", "--transport", "network"}, "缺少参数 --host"},
        {{"send-text", "--transport", "network", "--host", "[::1"}, "网络打印机地址无效：[::1"},
        {{"self-test", "--transport", "network", "--host", "printer:0"},
         "网络打印机地址无效：printer:0"},
        {{"status", "--transport", "cups", "--printer", "Any"},
         "CUPS 队列不能回传打印机状态，请用 --to 或 --transport 选择串口（serial）、USB（usb）"
         "或网络（network）打印机"},
        {{"read-serial", "--transport", "cups"}, "缺少参数 --port"},
    };
    // Every failure must give status 1, exactly one prefixed line on standard error and nothing at
    // all on standard output.
    for (const Case& test : cases) {
        const ProgramRun run = qz(test.arguments);
        EXPECT_EQ(run.status, 1) << test.message;
        EXPECT_EQ(run.err, "错误：" + test.message + "\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(CommandLineFrame, EmitTextPrintsTheChosenJob) {
    using CommandLineInterface::defaultText;
    struct Case {
        Args arguments;
        Bytes expected;
        std::string err = "";
    };
    // Only the lowercase words switch presets: "False", "no" and "True" leave the defaults, so
    // those cases match the plain receipt or the non-label text. With --text repeated the last
    // value wins, and a value that starts with -- is still taken as the value.
    const std::vector<Case> cases = {
        {{"emit-text"}, PrinterPresets::receipt(defaultText)},
        {{"emit-text", "--receipt", "false", "--text", "abc"},
         {0x1B, 0x40, 0x1B, 0x61, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x33, 0x1E, 0x61, 0x62, 0x63,
          0x0A}},
        {{"emit-text", "--receipt", "False", "--text", "abc"}, PrinterPresets::receipt("abc")},
        {{"emit-text", "--receipt", "no", "--text", "abc"}, PrinterPresets::receipt("abc")},
        {{"emit-text", "--label", "true", "--text", "中文"}, PrinterPresets::label("中文")},
        {{"emit-text", "--label", "True", "--receipt", "false", "--text", "x"},
         NormalPrint::printText("x", 1, 1, 30)},
        {{"emit-text", "--cpcl", "true", "--label", "true", "--text", "abc"},
         CPCLPrint::label("abc", "QZ20261030001", "abc")},
        {{"emit-text", "--text", "a", "--text", "b", "--receipt", "false"},
         NormalPrint::printText("b", 1, 1, 30)},
        {{"emit-text", "--text", "--label", "--receipt", "false"},
         NormalPrint::printText("--label", 1, 1, 30)},
        // An option no command reads is ignored, with a warning that names it.
        {{"emit-text", "--color", "red", "--receipt", "false", "--text", ""},
         NormalPrint::printText("", 1, 1, 30),
         "警告：没有命令读取选项 --color，已忽略\n"},
    };
    // The unread-option warning goes to standard error while the status stays 0 and the job is
    // unchanged.
    for (const Case& test : cases) {
        const ProgramRun run = qz(test.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, hexLine(test.expected)) << test.arguments.back();
        EXPECT_EQ(run.err, test.err);
    }
}

TEST(CommandLineFrame, OutputFileHoldsExactlyTheBytesAndTheSummaryShowsAtMost256) {
    TempDir dir;
    // 1 is a short job, 244 gives exactly 256 bytes (shown whole), 245 gives 257 (one byte cut, "
    // ..." added) and 400 is well over.
    for (std::size_t length : {1u, 244u, 245u, 400u}) {
        // printText adds 12 bytes to the text: 244 gives 256 bytes, 245 gives 257.
        const std::string text(length, 'x');
        const Bytes job = NormalPrint::printText(text, 1, 1, 30);
        const std::string file = dir.path("job" + std::to_string(length) + ".bin");
        const ProgramRun run =
            qz({"emit-text", "--receipt", "false", "--text", text, "--output", file});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(file), std::string(job.begin(), job.end()));
        // The summary shows at most the first 256 bytes in hex, while the file itself always holds
        // the whole job.
        const std::size_t shown = std::min<std::size_t>(job.size(), 256);
        EXPECT_EQ(run.out, "已写入 " + std::to_string(job.size()) + " 字节：" + file + "\n" +
                               DataUtils::hexString(job.data(), shown) +
                               (job.size() > 256 ? " ..." : "") + "\n");
        // The hex printed without --output is the same bytes.
        EXPECT_EQ(qz({"emit-text", "--receipt", "false", "--text", text}).out, hexLine(job));
    }
}

TEST(CommandLineFrame, OutputReplacesAnExistingFileAndReportsAFailedWrite) {
    TempDir dir;
    const std::string file = dir.path("out.bin");
    // A 1000-byte file already sits there; afterwards it holds only the 13-byte job (1 text byte
    // plus the 12 that printText adds), so --output replaces the file instead of writing over its
    // start.
    std::ofstream(file) << std::string(1000, 'z');
    ASSERT_EQ(qz({"emit-text", "--receipt", "false", "--text", "a", "--output", file}).status, 0);
    EXPECT_EQ(readFile(file).size(), 13u);

    // Missing directories are not created: the command fails with the path and the system's
    // message, and prints nothing on standard output.
    const std::string missing = dir.path("no/such/dir/out.bin");
    const ProgramRun run = qz({"emit-text", "--output", missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "错误：无法写入文件 " + missing + "：No such file or directory\n");
}

TEST(CommandLineFrame, EmitImageDecodesCommonFormats) {
    TempDir dir;
    // 1x1 black pixel: one row, one byte 80.
    const std::string black = "1D 76 30 00 01 00 01 00 80 0A\n";
    QImage onePixel = filled(1, 1, Qt::black);
    // PNG, BMP and JPEG copies of the same one-pixel picture must all give the identical raster
    // line.
    for (const char* name : {"b.png", "b.bmp", "b.jpg"}) {
        const ProgramRun run = qz({"emit-image", "--file", dir.save(onePixel, name)});
        EXPECT_EQ(run.status, 0) << name << run.err;
        EXPECT_EQ(run.out, black) << name;
    }
    // The GIF comes from a fixture file instead of being saved here like the other formats.
    EXPECT_EQ(qz({"emit-image", "--file", std::string(QZ_FIXTURES_DIR) + "/black-1x1.gif"}).out,
              black);

    const std::string notAPicture = dir.path("text.png");
    // Text under a .png name is reported as a picture that cannot be opened, not as damaged
    // picture data.
    std::ofstream(notAPicture) << "hello";
    EXPECT_EQ(qz({"emit-image", "--file", notAPicture}).err,
              "错误：无法打开图片：" + notAPicture + "\n");
}

// A damaged picture fails the command with one line naming the file; nothing is printed or
// written.
TEST(CommandLineFrame, EmitImageRefusesDamagedPictures) {
    TempDir dir;
    QImage photo(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            photo.setPixel(x, y, qRgb((x * 7 + y) % 256, (x * y) % 256, (x + y * 3) % 256));
        }
    }
    const std::string jpeg = dir.save(photo, "photo.jpg");
    std::string bytes = readFile(jpeg);
    // Overwrites 40 bytes from the middle with the pattern 0x5A ^ i and leaves the start of the
    // file untouched, so the JPEG is recognised but its data is broken.
    for (std::size_t i = 0; i < 40; ++i) {
        bytes[bytes.size() / 2 + i] = static_cast<char>(0x5A ^ i);
    }
    std::ofstream(jpeg, std::ios::binary | std::ios::trunc) << bytes;

    const std::string png = dir.save(photo, "photo.png");
    const std::string whole = readFile(png);
    // The PNG keeps only its first half, so it is cut off partway through its data.
    std::ofstream(png, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);

    // Both runs aim at the same out.bin; since neither may create it, the check after each run
    // stays meaningful.
    for (const std::string& picture : {jpeg, png}) {
        const std::string output = dir.path("out.bin");
        const ProgramRun run = qz({"emit-image", "--file", picture, "--output", output});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "错误：图片数据已损坏：" + picture + "\n");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(output)));
    }
}

TEST(CommandLineFrame, EmitImageLaysTransparencyOnWhite) {
    TempDir dir;
    // Left half opaque black, right half fully transparent black: only the left dots print.
    QImage picture = filled(16, 2, Qt::transparent);
    // The QPainter is a temporary that ends with this statement, so the painting is finished
    // before the picture is saved.
    QPainter(&picture).fillRect(0, 0, 8, 2, Qt::black);
    const ProgramRun run = qz({"emit-image", "--file", dir.save(picture, "half.png")});
    EXPECT_EQ(run.out, "1D 76 30 00 02 00 02 00 FF 00 FF 00 0A\n");
}

TEST(CommandLineFrame, EmitImageWidthLimit) {
    TempDir dir;
    // 2040 dots at 8 dots a byte is 255 bytes a row; 2041 would need 256 and is refused when asked
    // for at full width.
    const std::string atLimit = dir.save(filled(2040, 3, Qt::black), "2040.png");
    const std::string overLimit = dir.save(filled(2041, 3, Qt::black), "2041.png");
    const std::string output = dir.path("raster.bin");

    // --width 3000 does not widen the 2040-dot picture: rows stay 255 bytes, so 3 rows give 8 +
    // 765 + 1 = 774 bytes, the count the summary line reports.
    ProgramRun run = qz({"emit-image", "--file", atLimit, "--width", "3000", "--output", output});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string bytes = readFile(output);
    ASSERT_EQ(bytes.size(), 8u + 255u * 3u + 1u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x1D\x76\x30\x00\xFF\x00\x03\x00", 8));
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "已写入 774 字节：" + output);

    run = qz({"emit-image", "--file", overLimit, "--width", "2041"});
    EXPECT_EQ(run.err, "错误：图片尺寸超出 ESC/POS 光栅指令范围\n");

    // The default width scales the same picture down to 384 dots (48 bytes a row).
    run = qz({"emit-image", "--file", overLimit});
    ASSERT_EQ(run.status, 0) << run.err;
    // Without --width, the 2041-dot picture is scaled to 384 dots instead of being refused.
    EXPECT_TRUE(run.out.starts_with("1D 76 30 00 30 00 01 00 ")) << run.out.substr(0, 40);
}

TEST(CommandLineOptions, ParseOptionsTakesPairsAndTheLastValueWins) {
    using CommandLineInterface::parseOptions;
    // Traced: the second --text replaces "a" with "b"; a bare "--" is a name that is empty and
    // takes "empty-name" as its value; "--x" takes "--y" as its value, so nothing is left over.
    const auto options =
        parseOptions({"--text", "a", "--text", "b", "--", "empty-name", "--x", "--y"});
    EXPECT_EQ(options.at("text"), "b");
    EXPECT_EQ(options.at(""), "empty-name");
    EXPECT_EQ(options.at("x"), "--y");
    // A single dash does not start an option, and a name that comes last has no value.
    EXPECT_EQ(errorMessage([] { parseOptions({"-t", "a"}); }), "无法识别参数：-t");
    EXPECT_EQ(errorMessage([] { parseOptions({"--a", "1", "--b"}); }), "参数缺少值：--b");
    EXPECT_EQ(errorMessage([] {
                  // required counts an empty value the same as a missing option.
                  CommandLineInterface::required({{"port", ""}}, "port");
              }),
              "缺少参数 --port");
}

TEST(CommandLineOptions, IntegerAcceptsOnlyWholeSigned64BitDecimals) {
    using CommandLineInterface::integer;
    const std::vector<std::pair<std::string, std::int64_t>> good = {
        {"0", 0},
        {"+7", 7},
        {"-9600", -9600},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}};
    for (const auto& [text, value] : good) {
        EXPECT_EQ(integer(text, "n"), value) << text;
    }
    // Refused: no digits, a sign alone, spaces, decimals, exponents, hex, doubled signs, one past
    // INT64_MAX, and a non-ASCII digit. Accepted above: a leading + and leading zeros.
    for (const std::string text : {"", "+", "-", "1.0", " 1", "1 ", "0x10", "+-1", "--1", "1e3",
                                   "9223372036854775808", "١"}) {
        EXPECT_EQ(errorMessage([&] { integer(text, "baud"); }), "--baud 必须是整数") << text;
    }
}

TEST(CommandLineOptions, HexIntegerReadsSixteenBitValues) {
    using CommandLineInterface::hexInteger;
    // An optional 0x or 0X prefix and a leading + are accepted; the value is always read in base
    // 16.
    const std::vector<std::pair<std::string, std::int64_t>> good = {
        {"0485", 0x485},  {"0x0485", 0x485}, {"485", 0x485}, {"ffff", 0xFFFF},
        {"0X1A2B", 6699}, {"1a2b", 6699},    {"+10", 16},    {"0", 0}};
    for (const auto& [text, value] : good) {
        EXPECT_EQ(hexInteger(text, "vid"), value) << text;
    }
    // "10000" is 0x10000, one past 16 bits; the 20 F's are refused as too large; a bare or doubled
    // prefix, a sign after the prefix, a minus sign, spaces and non-hex letters are all refused.
    for (const std::string text : {"10000", "", "-1", "0x", "0x0x1", "g1", " 1", "1 ", "++1", "0x-",
                                   "FFFFFFFFFFFFFFFFFFFF"}) {
        EXPECT_EQ(errorMessage([&] { hexInteger(text, "vid"); }), "--vid 必须是 16 位十六进制数")
            << text;
    }
}
