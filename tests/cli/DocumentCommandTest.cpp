// Receipt documents on the command line, as a user runs them: emit-doc, send-doc to a loopback
// printer with the cash drawer, and preview --doc whose paper reads back with zbar.

#include "DataUtils.h"
#include "PreviewTestSupport.h"
#include "ProgramRun.h"
#include "ReceiptDocument.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"

#include <QImage>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

// Each test runs the built program in a process of its own, so the status, standard output and
// standard error checked are exactly what a user would see.
ProgramRun qz(const Args& arguments, const std::optional<Bytes>& input = std::nullopt) {
    return runProgram(QZ_PRINTER_EXE, arguments, {{"QT_QPA_PLATFORM", "offscreen"}}, input);
}

// One receipt serves every test: item lines with Chinese and Latin names, a total, then a code128
// and a qrcode whose contents the preview test reads back from the paper.
const std::string receipt = "{align:center}\n"
                            "^^^\"QZ 小店\"\n"
                            "---\n"
                            "Asparagus | 0.99\n"
                            "西兰花 | 1.99\n"
                            "---\n"
                            "^TOTAL | ^2.98\n"
                            "{code:QZ-20261218-01; option:code128,2,60,hri}\n"
                            "{code:https://example.com/r/1; option:qrcode,5,m}\n"
                            "=\n";

class DocumentCommand : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (directory.path() / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before the program reads it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Fresh for each test; a name written twice, as r.receipt in the preview loop, is simply
    // overwritten.
    TemporaryDirectory directory;
};

TEST_F(DocumentCommand, EmitDocWritesTheDocumentsBytesFromAFileOrStandardInput) {
    // The expected bytes are built in-process from the same text at 576 dots, so the command line
    // is checked against the library rather than against a fixed dump.
    const Bytes expected = ReceiptDocument::build(receipt, {576, nullptr});
    const ProgramRun fromFile =
        qz({"emit-doc", "--doc", write("r.receipt", receipt), "--paper-width", "576"});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    // Without --output the bytes are printed as one hex string and a newline; with --output -
    // below they come out raw.
    EXPECT_EQ(fromFile.out, DataUtils::hexString(expected) + "\n");
    const ProgramRun piped = qz({"emit-doc", "--doc", "-", "--paper-width", "576", "--output", "-"},
                                Bytes(receipt.begin(), receipt.end()));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, std::string(expected.begin(), expected.end()));
}

TEST_F(DocumentCommand, SendDocDeliversTheDocumentAndThenOpensTheDrawer) {
    TcpTestPrinter printer("127.0.0.1");
    const ProgramRun sent = qz({"send-doc", "--doc", write("r.receipt", receipt), "--to",
                                "tcp:" + printer.hostOption(), "--drawer", "5"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "小票数据已提交\n");
    // No --paper-width is given to send-doc, so the job is expected at 384 dots, followed by the
    // five drawer bytes that --drawer 5 adds.
    Bytes expected = ReceiptDocument::build(receipt, {384, nullptr});
    const Bytes kick{0x1B, 0x70, 0x01, 0x19, 0xFA};
    expected.insert(expected.end(), kick.begin(), kick.end());
    EXPECT_EQ(printer.waitForJob(), expected);

    // The drawer on any sending command; a pin the drawer has not is refused before sending.
    const ProgramRun text = qz({"send-text", "--text", "x", "--receipt", "false", "--to",
                                "tcp:" + printer.hostOption(), "--drawer", "2"});
    EXPECT_EQ(text.status, 0) << text.err;
    const std::optional<Bytes> textJob = printer.waitForJob();
    ASSERT_TRUE(textJob);
    // Only the job's last five bytes are compared; for --drawer 2 they differ from the --drawer 5
    // bytes above only in the third byte, 0x00 instead of 0x01.
    EXPECT_EQ(Bytes(textJob->end() - 5, textJob->end()), (Bytes{0x1B, 0x70, 0x00, 0x19, 0xFA}));
    const ProgramRun wrongPin =
        qz({"send-hex", "--hex", "0A", "--to", "tcp:" + printer.hostOption(), "--drawer", "3"});
    EXPECT_EQ(wrongPin.status, 1);
    EXPECT_EQ(wrongPin.err, "错误：--drawer 只能是 2 或 5\n");
}

TEST_F(DocumentCommand, BadDocumentsAndOptionsAreOneErrorLine) {
    // Each case pairs an argument list with the exact standard error: a bad code on the document's
    // second line, an unsupported width, a missing --doc, and two sources at once.
    const std::pair<Args, std::string> cases[] = {
        {{"emit-doc", "--doc", write("bad.receipt", "ok\n{code:12ab; option:ean}\n")},
         "错误：第 2 行：EAN 条码不能编码“12ab”\n"},
        {{"emit-doc", "--doc", write("ok.receipt", "a"), "--paper-width", "500"},
         "错误：--paper-width 只能是 384 或 576\n"},
        {{"emit-doc"}, "错误：缺少参数 --doc\n"},
        {{"preview", "--doc", write("ok2.receipt", "a"), "--hex", "0A", "--output", "x.png"},
         "错误：--hex、--input、--file 和 --doc 只能选一个\n"},
    };
    for (const auto& [arguments, error] : cases) {
        const ProgramRun run = qz(arguments);
        // The last argument labels a failure, which is enough to tell the cases apart.
        EXPECT_EQ(run.status, 1) << arguments.back();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, error);
    }
}

// The document's codes come back from its paper: what the printer would print is what was asked.
TEST_F(DocumentCommand, ThePreviewOfADocumentDecodesBackWithZbar) {
    // Both supported widths; the PNG is as many pixels wide as the paper has dots.
    for (const char* width : {"384", "576"}) {
        const std::string png = (directory.path() / (std::string(width) + ".png")).string();
        const ProgramRun run = qz({"preview", "--doc", write("r.receipt", receipt), "--paper-width",
                                   width, "--output", png});
        EXPECT_EQ(run.status, 0) << run.err;
        const QImage paper(QString::fromStdString(png));
        ASSERT_FALSE(paper.isNull());
        EXPECT_EQ(paper.width(), std::stoi(width));
        EXPECT_EQ(PreviewTestSupport::zbarDecode(paper, "qrcode"), "https://example.com/r/1");
        EXPECT_EQ(PreviewTestSupport::zbarDecode(paper, "code128"), "QZ-20261218-01");
    }
}

} // namespace
