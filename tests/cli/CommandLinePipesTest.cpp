/*
 * Checks that "-" lets the program read a job's text or picture from standard input and write the
 * raw job to standard output, with results byte-for-byte equal to the file and argument forms.
 * Every run goes through qz, which sets the offscreen Qt platform and can feed bytes to standard
 * input; pictureFile supplies the same PNG bytes whether they are piped or saved. Further tests
 * cover unread-option warnings, version and short help, the --dither choice, and standard input
 * that is closed, a directory or too large, where the program is started through bash so the shell
 * can set up the redirection.
 */
#include "CommandLineInterface.h"
#include "ProgramRun.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// QT_QPA_PLATFORM=offscreen lets the Qt-based program run with no display; when input is given, it
// becomes the child's standard input.
ProgramRun qz(const Args& arguments, const std::optional<Bytes>& input = std::nullopt) {
    return runProgram(QZ_PRINTER_EXE, arguments, {{"QT_QPA_PLATFORM", "offscreen"}}, input);
}

Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Reads the whole file as bytes, for comparison with captured output turned into Bytes.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

/// A grey gradient with a dark square, encoded as PNG.
Bytes pictureFile() {
    QImage picture(120, 40, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The grey value runs from 0 to 238 along x, except that pixels with x and y both from
            // 11 to 29 are a flat 20, so the picture has a gradient and a hard edge for dithering
            // to treat differently.
            const int grey = (x > 10 && x < 30 && y > 10 && y < 30) ? 20 : x * 2;
            picture.setPixel(x, y, qRgb(grey, grey, grey));
        }
    }
    // Encodes into memory through QBuffer, so the same PNG bytes can be piped without a file.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "PNG"));
    return {encoded.begin(), encoded.end()};
}

} // namespace

// Each text job from standard input equals the same job with the text given as an argument,
// whether written to a file or, raw, to standard output.
TEST(CommandLinePipes, TextFromStandardInputEqualsTheTextAsArgument) {
    TemporaryDirectory dir;
    const std::string text = "第一行 abc\nsecond line";
    // Default receipt, plain text, and label: each preset must take its text from standard input
    // the same way.
    const std::vector<Args> kinds = {{}, {"--receipt", "false"}, {"--label", "true"}};
    for (const Args& kind : kinds) {
        // The same job.bin is written again for each kind, so it always holds the job for the
        // current kind.
        const std::string file = (dir.path() / "job.bin").string();
        Args fromArgument = {"emit-text", "--text", text, "--output", file};
        fromArgument.insert(fromArgument.end(), kind.begin(), kind.end());
        ASSERT_EQ(qz(fromArgument).status, 0);

        // "-" for --text reads standard input, and "-" for --output writes the raw job bytes
        // instead of a hex line or a summary.
        Args fromInput = {"emit-text", "--text", "-", "--output", "-"};
        fromInput.insert(fromInput.end(), kind.begin(), kind.end());
        // The line breaks that end the input are not part of the text, as with "$(cat)".
        for (const char* ending : {"", "\n", "\r\n\n"}) {
            // Traced: with the ending "\r\n\n" all three trailing line-break bytes are dropped,
            // while the "\n" inside the text is kept.
            const ProgramRun piped = qz(fromInput, bytesOf(text + ending));
            EXPECT_EQ(piped.status, 0) << piped.err;
            EXPECT_EQ(bytesOf(piped.out), readFile(file)) << "raw job and nothing else";
            EXPECT_EQ(piped.err, "");
        }
    }
    // A one-line CPCL label from `echo`.
    const ProgramRun label =
        qz({"emit-text", "--cpcl", "true", "--text", "-", "--output", "-"}, bytesOf("ABC-123\n"));
    EXPECT_EQ(label.status, 0) << label.err;
    // The expected CPCL job omits the newline that echo adds, so the piped text must be exactly
    // "ABC-123".
    EXPECT_EQ(bytesOf(label.out),
              CommandLineInterface::text({{"text", "ABC-123"}, {"cpcl", "true"}}));
}

TEST(CommandLinePipes, PictureFromStandardInputEqualsThePictureFromAFile) {
    TemporaryDirectory dir;
    const Bytes png = pictureFile();
    const std::filesystem::path path = dir.path() / "picture.png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Default options, a narrower width with Floyd-Steinberg, and Atkinson: the piped picture must
    // go through every path like the saved one.
    for (const Args& options : {Args{}, Args{"--width", "64", "--dither", "floyd-steinberg"},
                                Args{"--dither", "atkinson"}}) {
        Args fromFile = {"emit-image", "--file", path.string(), "--output", "-"};
        Args fromInput = {"emit-image", "--file", "-", "--output", "-"};
        fromFile.insert(fromFile.end(), options.begin(), options.end());
        fromInput.insert(fromInput.end(), options.begin(), options.end());
        const ProgramRun expected = qz(fromFile);
        const ProgramRun piped = qz(fromInput, png);
        EXPECT_EQ(expected.status, 0) << expected.err;
        EXPECT_EQ(piped.status, 0) << piped.err;
        // Guards against two equally empty outputs passing the comparison.
        EXPECT_FALSE(piped.out.empty());
        EXPECT_EQ(piped.out, expected.out);
    }
    // Bytes that are not a picture give the open error, naming the file as "-".
    const ProgramRun garbage = qz({"emit-image", "--file", "-"}, bytesOf("not a picture"));
    EXPECT_EQ(garbage.status, 1);
    EXPECT_EQ(garbage.out, "");
    EXPECT_EQ(garbage.err, "错误：无法打开图片：-\n");
}

// Through a printer on loopback: the channel commands read standard input the same way.
TEST(CommandLinePipes, SendCommandsTakeTheirJobFromStandardInput) {
    // A test printer on loopback receives the job, so the transmitted bytes can be compared with
    // the expected ones.
    TcpTestPrinter printer("127.0.0.1");
    const Args channel = {"--transport", "network", "--host", printer.hostOption()};
    Args sendText = {"send-text", "--text", "-"};
    sendText.insert(sendText.end(), channel.begin(), channel.end());
    const ProgramRun text = qz(sendText, bytesOf("abc 中文\n"));
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "打印数据已提交\n");
    // The trailing newline is dropped for send-text as for emit-text, so the printer receives the
    // job for "abc 中文".
    EXPECT_EQ(printer.waitForJob(), CommandLineInterface::text({{"text", "abc 中文"}}));

    const Bytes png = pictureFile();
    // The bytes emit-image writes raw for the same piped PNG are what send-image must transmit.
    const ProgramRun expected = qz({"emit-image", "--file", "-", "--output", "-"}, png);
    Args sendImage = {"send-image", "--file", "-"};
    sendImage.insert(sendImage.end(), channel.begin(), channel.end());
    const ProgramRun image = qz(sendImage, png);
    EXPECT_EQ(image.status, 0) << image.err;
    EXPECT_EQ(printer.waitForJob(), bytesOf(expected.out));
}

// "-" means standard input only as the value of --text and --file, and standard output only
// as the value of --output.
TEST(CommandLinePipes, AnyOtherHyphenIsPlainText) {
    const ProgramRun labelHyphen =
        qz({"emit-text", "--receipt", "false", "--text", "abc", "--label", "-", "--output", "-"},
           bytesOf("ignored"));
    // "-" for --label is an ordinary value and does not switch the label on, so the job equals
    // plain non-receipt text; the piped "ignored" is never read.
    EXPECT_EQ(bytesOf(labelHyphen.out),
              CommandLineInterface::text({{"text", "abc"}, {"receipt", "false"}}));
    // emit-image reads no text: the input stays unread and the job is built from the file.
    const ProgramRun noText =
        qz({"emit-image", "--file", "/nonexistent.png", "--text", "-"}, bytesOf("ignored"));
    // The error names the missing file, so the job was never built from the piped bytes.
    EXPECT_EQ(noText.err, "错误：无法打开图片：/nonexistent.png\n");
}

TEST(CommandLinePipes, MisspeltOptionsDrawOneWarningEachAndChangeNothingElse) {
    const ProgramRun plain = qz({"emit-text", "--text", "abc"});
    // The misspelt option draws only the warning; standard output and status match the run without
    // it.
    const ProgramRun typo = qz({"emit-text", "--text", "abc", "--prnter", "Receipt"});
    EXPECT_EQ(typo.status, 0);
    EXPECT_EQ(typo.out, plain.out);
    EXPECT_EQ(typo.err, "警告：没有命令读取选项 --prnter，已忽略\n");

    const ProgramRun two = qz({"emit-text", "--wdith", "80", "--text", "abc", "--", "x"});
    EXPECT_EQ(two.out, plain.out);
    // In the expected text the empty name from "--" is warned about before "wdith", although
    // --wdith comes first in the arguments.
    EXPECT_EQ(two.err, "警告：没有命令读取选项 --，已忽略\n"
                       "警告：没有命令读取选项 --wdith，已忽略\n");

    // A failing command keeps its error and its status.
    const ProgramRun failing = qz({"send-hex", "--hexx", "12 54"});
    EXPECT_EQ(failing.status, 1);
    // The warning comes first and the command's own error line follows it, keeping status 1.
    EXPECT_EQ(failing.err, "警告：没有命令读取选项 --hexx，已忽略\n错误：send-hex 需要 --hex\n");
}

TEST(CommandLinePipes, OptionsThisCommandDoesNotReadStaySilent) {
    // Every option some command reads, given to emit-text, which reads few of them.
    Args arguments = {"emit-text", "--text", "abc"};
    // Adds every name in optionNames except the five that emit-text reads, each with the value
    // "x".
    for (const std::string& name : CommandLineInterface::optionNames) {
        if (name != "text" && name != "output" && name != "label" && name != "cpcl" &&
            name != "receipt") {
            arguments.insert(arguments.end(), {"--" + name, "x"});
        }
    }
    const ProgramRun run = qz(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, qz({"emit-text", "--text", "abc"}).out);
    // Names some other command reads draw no warning and change nothing; only names no command
    // reads are warned about.
    EXPECT_EQ(run.err, "");
}

TEST(CommandLinePipes, VersionAndShortHelp) {
    for (const char* word : {"version", "--version"}) {
        // Both spellings print the name and version and ignore any further arguments.
        const ProgramRun run = qz({word, "--ignored", "x"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("qz-printer ") + QZ_VERSION + "\n");
        EXPECT_EQ(run.err, "");
    }
    const ProgramRun shortHelp = qz({"-h"});
    EXPECT_EQ(shortHelp.status, 0);
    // -h prints the same usage text as help, with one newline added.
    EXPECT_EQ(shortHelp.out, std::string(CommandLineInterface::usageText) + "\n");
}

TEST(CommandLinePipes, DitherOptionChoosesTheMethod) {
    const Bytes png = pictureFile();
    const auto job = [&png](const Args& extra) {
        Args arguments = {"emit-image", "--file", "-", "--output", "-"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return qz(arguments, png);
    };
    const ProgramRun plain = job({});
    // threshold gives the same bytes as no --dither at all.
    EXPECT_EQ(job({"--dither", "threshold"}).out, plain.out);
    const ProgramRun diffused = job({"--dither", "floyd-steinberg"});
    // Floyd-Steinberg keeps the job's size but changes the dots, so the method really reaches the
    // raster.
    EXPECT_EQ(diffused.out.size(), plain.out.size());
    EXPECT_NE(diffused.out, plain.out);
    // Method names are case-sensitive, and an empty value is refused rather than taken as the
    // default.
    for (const char* wrong : {"Atkinson", "", "ordered"}) {
        const ProgramRun refused = job({"--dither", wrong});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "错误：--dither 仅支持 threshold、floyd-steinberg 或 atkinson\n");
    }
}

// Standard input that cannot be read (closed, a directory) is an error, never an empty job; more
// than the input cap is one error line, without reading it all into memory first.
TEST(CommandLinePipes, UnreadableOrOversizedStandardInputIsOneErrorLine) {
    TemporaryDirectory dir;
    const std::string output = (dir.path() / "out").string();
    struct Case {
        std::string redirect; // how the shell sets up standard input
        Args arguments;
        std::string error;
    };
    // bash syntax: "<&-" closes standard input, "</" opens the root directory as standard input,
    // and process substitution pipes 70,000,000 zero bytes, above the 64 MiB (67,108,864-byte)
    // cap.
    const std::string closed = "<&-";
    const std::string directory = "</";
    const std::string oversized = "< <(head -c 70000000 /dev/zero)";
    const Case cases[] = {
        {closed, {"emit-text", "--text", "-"}, "错误：无法读取标准输入：Bad file descriptor\n"},
        {directory, {"emit-text", "--text", "-"}, "错误：无法读取标准输入：Is a directory\n"},
        {closed,
         {"preview", "--input", "-", "--output", output},
         "错误：无法读取标准输入：Bad file descriptor\n"},
        {directory, {"emit-image", "--file", "-"}, "错误：无法读取标准输入：Is a directory\n"},
        {oversized, {"emit-text", "--text", "-"}, "错误：输入超过 64 MiB：标准输入\n"},
        {oversized, {"emit-image", "--file", "-"}, "错误：输入超过 64 MiB：标准输入\n"},
        {oversized,
         {"preview", "--input", "-", "--output", output},
         "错误：输入超过 64 MiB：标准输入\n"},
        {"",
         {"preview", "--input", dir.path().string(), "--output", output},
         "错误：无法读取文件 " + dir.path().string() + "：Is a directory\n"},
    };
    for (const Case& c : cases) {
        // The program path is passed as $0 and its arguments follow as $@; exec replaces the
        // shell, so the status and streams checked are the program's own.
        Args arguments = {"-c", "exec \"$0\" \"$@\" " + c.redirect, QZ_PRINTER_EXE};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // LC_ALL=C.UTF-8 fixes the locale in which the program produces the system error texts
        // that the expected lines contain.
        const ProgramRun run = runProgram(
            "/bin/bash", arguments, {{"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", "C.UTF-8"}});
        EXPECT_EQ(run.status, 1) << c.redirect << " " << c.arguments[0];
        EXPECT_EQ(run.out, "") << c.redirect << " " << c.arguments[0];
        EXPECT_EQ(run.err, c.error) << c.redirect << " " << c.arguments[0];
    }
    // None of the preview runs may leave an output file behind, including the one whose --input is
    // a directory.
    EXPECT_FALSE(std::filesystem::exists(output));
}
