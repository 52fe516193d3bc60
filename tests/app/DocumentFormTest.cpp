// The Document box's model: the receipt document printed over a loopback network printer as
// its exact bytes, what the printer cannot do as one error line, .receipt files opened and
// saved on a worker, and what it remembers between starts.

#include "DocumentFile.h"
#include "ModelTestSupport.h"
#include "ReceiptDocument.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"

#include <QFile>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace {

using namespace std::string_literals;

/// Reads the whole file as bytes.
std::string fileBytes(const std::filesystem::path& path) {
    // Binary mode keeps byte order marks and carriage returns exactly as written. A file that
    // cannot be opened gives an empty string, because the stream's buffer reports end of file at
    // once.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes unchanged in binary mode, so a test can plant a byte order mark, CR LF endings
// or bytes that are not UTF-8. The temporary stream closes at the end of the statement, so the
// file is complete before the next line runs.
void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// QString::fromStdString reads the path as UTF-8, so names such as 小票.receipt compare equal to
// what the model logs and stores.
QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

/// Draws each run as a black bar 12 dots a byte wide and as tall as its cell: text the
/// printer's font cannot show then has somewhere to go, as with the helper's real drawer.
class BarDrawer final : public ScriptDrawing::Drawer {
public:
    // The width is 12 dots per byte of the run, not per character. A three-byte UTF-8 character
    // gives 36 dots, and each row is padded to (36 + 7) / 8 = 5 whole bytes; there are cellHeight
    // rows, and every bit is set.
    ScriptDrawing::Bitmap draw(std::string_view text,
                               const ScriptDrawing::RunStyle& style) override {
        // The count is atomic, so the test's read of it is well defined even when drawing ran on
        // another thread.
        ++calls;
        ScriptDrawing::Bitmap bitmap;
        bitmap.width = static_cast<int>(text.size()) * 12;
        bitmap.height = style.cellHeight;
        bitmap.bits.assign(static_cast<std::size_t>((bitmap.width + 7) / 8 * bitmap.height), 0xFF);
        return bitmap;
    }
    std::atomic<int> calls{0};
};

/// A model that prints to a loopback network printer.
struct NetworkModel {
    // The drawer goes into the rig before environment() is called, because environment() copies
    // scriptDrawer at that moment; setting it afterwards would leave the model with no drawer. The
    // host option then points the network connection at the loopback test printer.
    explicit NetworkModel(ScriptDrawing::Drawer* drawer = nullptr) {
        rig.scriptDrawer = drawer;
        model = std::make_unique<AppModel>(rig.environment());
        model->connection().setKind(Kind::Network);
        model->connection().setNetworkHost(QString::fromStdString(printer.hostOption()));
    }
    /// Prints the document and returns what the printer received.
    Bytes print(const QString& document, int paperWidth = 384) {
        // Text and width are set before the trigger, so the job is built from exactly these
        // values.
        model->document().setText(document);
        model->document().setPaperWidth(paperWidth);
        triggerAndWait(*model, "printDocument");
        // The connection is closed before the job is read, so each print in a test's loop opens a
        // fresh connection.
        model->connection().disconnect();
        // A job that never arrives becomes the single byte 0xEE, so it cannot pass for the empty
        // Bytes{} that the error cases expect.
        return printer.waitForJob().value_or(Bytes{0xEE});
    }

    // Declared first, so the printer is built before the model and destroyed after it; the model's
    // connection never outlives the printer it talks to.
    TcpTestPrinter printer{"127.0.0.1"};
    ModelRig rig;
    std::unique_ptr<AppModel> model;
};

// The expected job is ReceiptDocument::build's own output for the same text and width, with no
// drawer. The test therefore pins that the model sends build's bytes unchanged. The document has
// wide text, columns, a rule, a barcode, a QR code, a drawer pulse and a cut.
TEST(DocumentPrint, SendsTheDocumentsOwnBytesForThePaperWidthChosen) {
    const QString document = QStringLiteral("^^小店 Shop\n"
                                            "{width: * 8}\n"
                                            "Coffee 咖啡 | 12.00\n"
                                            "-\n"
                                            "{code: 123456; option: code128, 2, 60, hri}\n"
                                            "{code: https://example.com/r/7; option: qrcode, 4}\n"
                                            "{drawer: 2}\n"
                                            "=\n");
    NetworkModel network;
    // One model prints at both widths, 384 and 576 dots, so a width that failed to reach the build
    // would show up as a mismatch at 576.
    for (const int width : {384, 576}) {
        SCOPED_TRACE(width);
        const Bytes expected = ReceiptDocument::build(document.toStdString(), {width, nullptr});
        EXPECT_EQ(network.print(document, width), expected);
        // The log must report the size of the job that was actually built, and the run's outcome
        // must be a success.
        EXPECT_TRUE(logMessages(*network.model)
                        .last()
                        .startsWith(QStringLiteral("Sent %1 bytes: ").arg(expected.size())))
            << utf8(network.model->log().text());
        EXPECT_EQ(network.model->log().lastOutcome(), RunLog::Outcome::Success);
    }
}

TEST(DocumentPrint, TheEnvironmentsDrawerDrawsTextThePrintersFontCannotShow) {
    const QString document = QStringLiteral("Total | مرحبا\nร้านกาแฟ\n");
    // This guards the premise: if the text no longer needed drawing, the test would prove nothing
    // about the drawer.
    ASSERT_TRUE(ReceiptDocument::needsDrawing(document.toStdString()));
    BarDrawer drawer;
    NetworkModel network(&drawer);
    const Bytes job = network.print(document);
    EXPECT_GT(drawer.calls, 0);
    // A fresh BarDrawer draws identical bars, so building with it must reproduce the sent job byte
    // for byte. Using a separate drawer leaves the first one's call count unchanged.
    BarDrawer again;
    EXPECT_EQ(job, ReceiptDocument::build(document.toStdString(), {384, &again}));
    EXPECT_EQ(network.model->log().lastOutcome(), RunLog::Outcome::Success)
        << utf8(network.model->log().text());
}

// Each case pairs a document with the exact error line it must log: a stray brace, non-ASCII
// CODE128 data, and Arabic text with no drawer in the rig.
TEST(DocumentPrint, WhatThePrinterCannotDoIsOneErrorLineNamingTheLineAndNothingIsSent) {
    const std::pair<QString, QString> cases[] = {
        {"Coffee | 1.00\nx {y", "Error: Line 2: a { or } in \"x {y\" opens or closes no property; "
                                "write \\{ or \\} to print it"},
        {"a\nb\n{code:中文; option:code128}",
         "Error: Line 3: a CODE128 barcode cannot encode \"中文\""},
        // Without a drawer, text the printer's font cannot show has no way onto the paper.
        {"مرحبا", "Error: Line 1 has text that must be drawn with a system font, and no drawing "
                  "is available here"},
    };
    NetworkModel network;
    for (const auto& [document, line] : cases) {
        SCOPED_TRACE(utf8(document));
        // The log is cleared for each case, so the error count below covers only this print.
        network.model->log().clear();
        // An empty job means nothing was sent, even though a connection was made.
        EXPECT_EQ(network.print(document), Bytes{});
        const QStringList lines = logMessages(*network.model);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), line);
        // Exactly one line contains "Error", so the failure is not reported twice, for example
        // once by the build and once by the send.
        EXPECT_EQ(lines.filter(QStringLiteral("Error")).size(), 1) << utf8(lines.join('\n'));
        EXPECT_EQ(network.model->log().lastOutcome(), RunLog::Outcome::Failure);
    }
    // After switching to Chinese, the same failing document gives the same error in Chinese, with
    // full-width punctuation and quotes.
    network.model->language().setChoice(AppLanguage::chinese);
    network.print(cases[1].first);
    EXPECT_EQ(logMessages(*network.model).last(), "错误：第 3 行：CODE128 条码不能编码“中文”");
}

TEST(DocumentFiles, SaveAsThenOpenGiveTheTextBackAndTheFileBecomesTheDocuments) {
    TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "小票.receipt";
    ModelRig rig;
    AppModel model(rig.environment());
    DocumentForm& document = model.document();
    EXPECT_EQ(document.fileLabel(), "Untitled");
    const QString text = QStringLiteral("^^小店\nCoffee 咖啡 | 12.00\n=\n");
    document.setText(text);

    // Save with no file yet asks where, starting nowhere in particular.
    rig.chosenDocument = qpath(file);
    triggerAndWait(model, "saveDocument");
    ASSERT_EQ(rig.documentDialogs.size(), 1u);
    EXPECT_EQ(rig.documentDialogs[0].first, DocumentFileAction::save);
    // With no file yet, the save dialog starts from an empty path.
    EXPECT_EQ(rig.documentDialogs[0].second, QString());
    // The file holds the text's UTF-8 bytes exactly, with no byte order mark added.
    EXPECT_EQ(fileBytes(file), text.toStdString());
    EXPECT_EQ(document.filePath(), qpath(file));
    EXPECT_EQ(document.fileLabel(), QStringLiteral("小票.receipt"));
    EXPECT_EQ(logMessages(model).last(), "Saved the document: " + qpath(file));

    // Open asks, starting at the file, and puts its text back.
    document.setText(QStringLiteral("something else"));
    triggerAndWait(model, "openDocument");
    ASSERT_EQ(rig.documentDialogs.size(), 2u);
    EXPECT_EQ(rig.documentDialogs[1], std::make_pair(DocumentFileAction::open, qpath(file)));
    EXPECT_EQ(document.text(), text);
    EXPECT_EQ(logMessages(model).last(), "Opened the document: " + qpath(file));

    // Save once there is a file writes there without asking.
    document.setText(text + QStringLiteral("more\n"));
    triggerAndWait(model, "saveDocument");
    // The dialog count stays at two: once the document has a path, Save writes there without
    // asking.
    EXPECT_EQ(rig.documentDialogs.size(), 2u);
    EXPECT_EQ(fileBytes(file), text.toStdString() + "more\n");

    // A cancelled dialog does nothing.
    rig.chosenDocument.reset();
    const QString log = model.log().text();
    triggerAndWait(model, "saveDocumentAs");
    triggerAndWait(model, "openDocument");
    // Neither cancelled action logs anything, and the document keeps its existing file.
    EXPECT_EQ(model.log().text(), log);
    EXPECT_EQ(document.filePath(), qpath(file));
}

TEST(DocumentFiles, AFileFromElsewhereOpensWithoutItsByteOrderMarkAndCarriageReturns) {
    TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "windows.receipt";
    // A byte order mark followed by CR LF line endings; the opened text must have neither.
    writeBytes(file, "\xEF\xBB\xBF|a\r\n|b\r\n");
    ModelRig rig;
    AppModel model(rig.environment());
    // The file is opened directly, with no dialog. Reading happens on a worker, so the test must
    // wait before checking the text.
    model.document().openFile(qpath(file));
    model.waitUntilIdle();
    EXPECT_EQ(model.document().text(), QStringLiteral("|a\n|b\n"));
}

TEST(DocumentFiles, WhatCannotBeOpenedOrSavedIsOneErrorLineAndTheTextStays) {
    TemporaryDirectory folder;
    const std::filesystem::path large = folder.path() / "large.receipt";
    // One byte over maxSize must be refused; the file of exactly maxSize is opened at the end of
    // the test.
    writeBytes(large, std::string(DocumentFile::maxSize + 1, 'a'));
    const std::filesystem::path fits = folder.path() / "fits.receipt";
    writeBytes(fits, std::string(DocumentFile::maxSize, 'a'));
    const std::filesystem::path binary = folder.path() / "picture.receipt";
    // Bytes that are not valid UTF-8, which must be refused rather than decoded.
    writeBytes(binary, "\x89PNG\r\n\x1A\n\xFF\xFE"s);
    const std::filesystem::path missing = folder.path() / "missing.receipt";
    // The parent folder does not exist, so saving there must fail.
    const std::filesystem::path noFolder = folder.path() / "no-folder" / "new.receipt";

    ModelRig rig;
    AppModel model(rig.environment());
    DocumentForm& document = model.document();
    document.setText(QStringLiteral("kept"));
    // Each case pairs an action with the start of its error line. The save case checks only the
    // prefix, because the system's reason follows the colon.
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { document.openFile(qpath(large)); },
         "Error: The document " + qpath(large) + " is larger than 1 MiB and cannot be opened"},
        {[&] { document.openFile(qpath(binary)); },
         "Error: " + qpath(binary) + " is not UTF-8 text and cannot be opened as a document"},
        {[&] { document.openFile(qpath(missing)); },
         "Error: Cannot read the document " + qpath(missing) + ": No such file or directory"},
        {[&] { document.saveTo(qpath(noFolder)); },
         "Error: Cannot save the document " + qpath(noFolder) + ": "},
    };
    for (const auto& [act, line] : cases) {
        SCOPED_TRACE(utf8(line));
        model.log().clear();
        act();
        model.waitUntilIdle();
        const QStringList lines = logMessages(model);
        // Exactly one line is logged, so a failure is never followed by a success message.
        ASSERT_EQ(lines.size(), 1) << utf8(model.log().text());
        EXPECT_TRUE(lines[0].startsWith(line)) << utf8(lines[0]);
        EXPECT_EQ(document.text(), QStringLiteral("kept"));
        // A failed open or save leaves the text as it was and gives the document no file path.
        EXPECT_EQ(document.filePath(), QString());
    }
    // Exactly the largest size opens.
    document.openFile(qpath(fits));
    model.waitUntilIdle();
    // Every 'a' is one byte and one UTF-16 unit, so the text's length equals the file's byte
    // count.
    EXPECT_EQ(document.text().size(), DocumentFile::maxSize);
}

TEST(DocumentMemory, TheTextWidthAndFileAreThereAtTheNextStart) {
    TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "shop.receipt";
    ModelRig rig;
    {
        // Both models are built from the same rig and so share one settings store. The inner scope
        // destroys the first model before the second reads the store.
        AppModel first(rig.environment());
        // Nothing remembered: a receipt to start from, which builds.
        EXPECT_EQ(first.document().text(), DocumentForm::sample);
        EXPECT_EQ(first.document().paperWidth(), 384);
        // The sample must build at 384 dots without a drawer; otherwise a first start would offer
        // a receipt that cannot be printed.
        EXPECT_NO_THROW(ReceiptDocument::build(DocumentForm::sample.toStdString(), {384, nullptr}));
        first.document().setText(QStringLiteral("|first"));
        first.document().setPaperWidth(576);
        first.document().setPaperWidth(500); // not a paper width: ignored
        first.document().saveTo(qpath(file));
        first.waitUntilIdle();
        // The text changes after the save and just before the model is destroyed. The second model
        // still sees it, so pending text is written when the model goes.
        first.document().setText(QStringLiteral("|typed after saving"));
    } // typing had not rested yet: the text is remembered as the model goes
    AppModel second(rig.environment());
    EXPECT_EQ(second.document().text(), QStringLiteral("|typed after saving"));
    EXPECT_EQ(second.document().paperWidth(), 576);
    EXPECT_EQ(second.document().filePath(), qpath(file));
    EXPECT_EQ(second.document().fileLabel(), QStringLiteral("shop.receipt"));
}

TEST(DocumentMemory, TypingIsRememberedOnceItRestsAndALongTextComesBackFromItsFile) {
    TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "long.receipt";
    ModelRig rig;
    AppModel model(rig.environment());
    // This is the baseline write count, since building the model may already have written
    // settings.
    const int writes = rig.settings->writes;
    // Three edits in quick succession.
    for (const char* text : {"|a", "|ab", "|abc"}) {
        model.document().setText(QString::fromLatin1(text));
    }
    // Right after the edits, nothing has been written yet.
    EXPECT_EQ(rig.settings->writes, writes) << "nothing written while typing";
    EXPECT_TRUE(eventually([&] { return rig.settings->writes > writes; }));
    // The three edits produce exactly one write, holding the last text, once typing rests.
    EXPECT_EQ(rig.settings->writes, writes + 1);
    EXPECT_EQ(rig.settings->values[QStringLiteral("documentText")], QStringLiteral("|abc"));

    // A text too long for the settings is not kept there: the next start reads its file.
    const QString longText(DocumentForm::rememberedTextLimit + 1, QLatin1Char('x'));
    model.document().setText(longText);
    model.document().saveTo(qpath(file));
    model.waitUntilIdle();
    // Once the long text is saved to a file, its settings entry is removed, leaving only the file
    // path to restore it from.
    ASSERT_TRUE(eventually([&] { return !rig.settings->values.contains("documentText"); }));
    AppModel next(rig.environment());
    next.waitUntilIdle();
    EXPECT_EQ(next.document().text(), longText);
    // The "Opened the document" line shows that the restored text came from the file, not from the
    // settings.
    EXPECT_EQ(logMessages(next).last(), "Opened the document: " + qpath(file));
}

} // namespace
