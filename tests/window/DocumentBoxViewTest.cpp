// The Document box on the offscreen platform over a real model: typing a receipt document
// redraws its paper off the window's thread, its codes read back with zbar, Print sends the
// document's own bytes to a loopback network printer, a bad document says why, and Open and
// Save go through the file dialog.

#include "DocumentPreview.h"
#include "PreviewTestSupport.h"
#include "ReceiptDocument.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

[[maybe_unused]] const unsigned watchdog = ::alarm(280);

/// Types the text key by key into the item with the focus, as a keyboard or an input method
/// gives each character.
void typeText(QQuickWindow* window, const QString& text) {
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
    }
}

class DocumentBoxView : public ShownWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(show({"en-US"}, [this](AppEnvironment& environment) {
            environment.chooseDocumentFile = [this](DocumentFileAction action, const QString&) {
                dialogs_.push_back(action);
                return chosen_;
            };
        }));
        ASSERT_TRUE(waitUntil([this] { return preview().revision() > 0; }));
    }

    DocumentPreview& preview() const { return window_->documentPreview(); }
    QQuickItem* editor() const { return item(QStringLiteral("documentEditor")); }
    /// The paper's first band, as the window shows it.
    QQuickItem* firstBand() const { return findItem(window_->window(), "documentPaperBand_0"); }
    /// Waits for a drawing after `after` that shows `text`, and for the window to show its first
    /// band.
    bool drawn(int after, const QString& text) const {
        return waitUntil([&] {
            QQuickItem* band = firstBand();
            const QSize size = preview().image().isNull() ? QSize(1, 1) : preview().imageSize();
            return preview().revision() > after && !preview().drawing() &&
                   preview().text() == text && band != nullptr &&
                   band->property("status").toInt() == 1 && // Image.Ready
                   band->property("sourceSize").toSize() ==
                       QSize(size.width(), std::min(size.height(), preview().bandHeight())) &&
                   band->property("source").toString().endsWith(
                       QStringLiteral("/%1/0").arg(preview().revision()));
        });
    }
    /// Puts the text into the editor as a paste does.
    void paste(const QString& text) { editor()->setProperty("text", text); }
    QString log() const { return model_->log().text(); }
    bool sentOrFailed() const {
        return !model_->progress().busy() && model_->log().lastOutcome() != RunLog::Outcome::Note &&
               !model_->log().lastMessage().startsWith(QStringLiteral("Connected"));
    }

    std::vector<DocumentFileAction> dialogs_;
    std::optional<QString> chosen_;
};

TEST_F(DocumentBoxView, TypingADocumentRedrawsItsPaperAndTheQRCodeReadsBack) {
    // The box starts with a receipt to change, drawn on 58 mm paper.
    EXPECT_TRUE(item(QStringLiteral("documentBox"))->isVisible());
    EXPECT_EQ(editor()->property("text").toString(), DocumentForm::sample);
    ASSERT_TRUE(drawn(0, DocumentForm::sample));
    EXPECT_EQ(preview().imageSize().width(), 384);
    EXPECT_EQ(preview().status(), QString());

    // The user selects everything and types a QR code line key by key: the paper follows once
    // the typing rests, and the last key's text is what is drawn.
    const int revision = preview().revision();
    click(window_->window(), editor());
    QTest::keyClick(window_->window(), Qt::Key_A, Qt::ControlModifier);
    const QString typed = QStringLiteral("{code:QZ-42 小票; option:qrcode,6}");
    typeText(window_->window(), typed);
    ASSERT_EQ(model_->document().text(), typed);
    ASSERT_TRUE(drawn(revision, typed)) << preview().status().toStdString();
    EXPECT_EQ(PreviewTestSupport::zbarDecode(preview().image(), "qrcode"), "QZ-42 小票");
    const QImage narrow = preview().image();

    // 80 mm paper: the same code on a wider paper.
    const int before = preview().revision();
    QQuickItem* picker = item(QStringLiteral("paperWidthPicker"));
    picker->setProperty("currentIndex", 1);
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 1));
    EXPECT_EQ(model_->document().paperWidth(), 576);
    ASSERT_TRUE(waitUntil([&] { return preview().revision() > before && !preview().drawing(); }));
    EXPECT_EQ(preview().imageSize().width(), 576);
    EXPECT_EQ(PreviewTestSupport::zbarDecode(preview().image(), "qrcode"), "QZ-42 小票");

    // A long paper is shown in bands, made as they come into view.
    QString longDocument;
    for (int line = 0; line < 200; ++line) {
        longDocument += QStringLiteral("Item %1 | 1.00\n").arg(line);
    }
    const int beforeLong = preview().revision();
    paste(longDocument);
    ASSERT_TRUE(drawn(beforeLong, longDocument));
    const int bands =
        (preview().imageSize().height() + preview().bandHeight() - 1) / preview().bandHeight();
    ASSERT_GE(bands, 4);
    EXPECT_EQ(item(QStringLiteral("documentPaperBands"))->property("count").toInt(), bands);
    EXPECT_EQ(findItem(window_->window(), QStringLiteral("documentPaperBand_%1").arg(bands - 1)),
              nullptr);

    // Previewing sent nothing.
    EXPECT_FALSE(model_->connection().isConnected());
    EXPECT_FALSE(log().contains(QStringLiteral("Sent"))) << log().toStdString();
}

TEST_F(DocumentBoxView, PrintSendsTheDocumentsBytesAndThePaperIsThoseBytesDrawn) {
    TcpTestPrinter printer("127.0.0.1");
    model_->connection().setKind(Connection::TransportKind::Network);
    model_->connection().setNetworkHost(QString::fromStdString(printer.hostOption()));
    const QString document = QStringLiteral("^^QZ 小店\n"
                                            "{width: * 8}\n"
                                            "Coffee 咖啡 | 12.00\n"
                                            "{width: *}\n"
                                            "{code: 20260101; option: code128, 2, 60, hri}\n"
                                            "{code: https://example.com/r/1024; option: qrcode}\n"
                                            "=\n");
    const int revision = preview().revision();
    paste(document);
    ASSERT_TRUE(drawn(revision, document));
    const Bytes job = ReceiptDocument::build(document.toStdString(), {384, nullptr});
    EXPECT_EQ(preview().image(),
              PreviewTestSupport::render(job, 384, ResolvedLanguage::english).image);
    EXPECT_EQ(PreviewTestSupport::zbarDecode(preview().image(), "code128"), "20260101");
    EXPECT_EQ(PreviewTestSupport::zbarDecode(preview().image(), "qrcode"),
              "https://example.com/r/1024");

    click(window_->window(), item(QStringLiteral("printDocumentButton")));
    ASSERT_TRUE(waitUntil([this] { return sentOrFailed(); })) << log().toStdString();
    EXPECT_TRUE(
        model_->log().lastMessage().startsWith(QStringLiteral("Sent %1 bytes: ").arg(job.size())))
        << log().toStdString();
    model_->connection().disconnect();
    EXPECT_EQ(printer.waitForJob(), job);
}

TEST_F(DocumentBoxView, ABadDocumentSaysWhyUnderTheEditorAndPrintingItIsOneErrorLine) {
    const QString document = QStringLiteral("Coffee | 1.00\n{code:12ab; option:ean}");
    const int revision = preview().revision();
    paste(document);
    ASSERT_TRUE(drawn(revision, document));
    const QString why = QStringLiteral("Line 2: a EAN barcode cannot encode \"12ab\"");
    QQuickItem* status = item(QStringLiteral("documentPreviewStatus"));
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->property("text").toString(), "Cannot preview: " + why);

    click(window_->window(), item(QStringLiteral("printDocumentButton")));
    ASSERT_TRUE(waitUntil([this] { return sentOrFailed(); })) << log().toStdString();
    EXPECT_EQ(model_->log().lastMessage(), "Error: " + why);
    EXPECT_EQ(model_->log().lastOutcome(), RunLog::Outcome::Failure);
    EXPECT_EQ(log().count(QStringLiteral("Error")), 1) << log().toStdString();
    EXPECT_EQ(rig_.jobCount("Receipt"), 0u);
    EXPECT_TRUE(rig_.waitForOutput("Receipt").empty());
}

TEST_F(DocumentBoxView, SaveAsAndOpenGoThroughTheDialogAndNameTheFile) {
    TemporaryDirectory folder;
    const std::filesystem::path file = folder.path() / "shop.receipt";
    chosen_ = QString::fromStdString(file.string());
    QQuickItem* fileLabel = item(QStringLiteral("documentFileLabel"));
    EXPECT_EQ(fileLabel->property("text").toString(), "Untitled");

    const QString document = QStringLiteral("|Coffee 咖啡 | 12.00\n=\n");
    paste(document);
    click(window_->window(), item(QStringLiteral("saveDocumentAsButton")));
    ASSERT_TRUE(waitUntil([&] { return fileLabel->property("text").toString() == "shop.receipt"; }))
        << log().toStdString();
    std::ifstream saved(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), document.toStdString());
    EXPECT_EQ(model_->log().lastMessage(), "Saved the document: " + *chosen_);

    paste(QStringLiteral("|something else"));
    click(window_->window(), item(QStringLiteral("openDocumentButton")));
    ASSERT_TRUE(waitUntil([&] { return editor()->property("text").toString() == document; }))
        << log().toStdString();
    EXPECT_EQ(model_->document().text(), document);
    EXPECT_EQ(model_->log().lastMessage(), "Opened the document: " + *chosen_);
    EXPECT_EQ(dialogs_, (std::vector{DocumentFileAction::save, DocumentFileAction::open}));
}

} // namespace
