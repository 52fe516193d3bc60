// The print preview box on the offscreen platform: it shows the paper of the next print, follows
// the editor's text and the kind selector, and sends nothing.

#include "AppModel.h"
#include "CupsRig.h"
#include "JobPreview.h"
#include "MainWindow.h"
#include "MemorySettings.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QQuickItemGrabResult>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

[[maybe_unused]] const unsigned watchdog = ::alarm(280);

class JobPreviewView : public ShownWindowTest {
protected:
    void SetUp() override {
        // The default queue gives a send somewhere to go and be seen.
        ASSERT_NO_FATAL_FAILURE(show({"en-US"}));
        ASSERT_TRUE(waitUntil([this] { return preview().revision() > 0; }));
    }

    JobPreview& preview() const { return window_->jobPreview(); }
    // The size of the picture the Image item shows now.
    QSize shownSize() const {
        return item(QStringLiteral("previewImage"))->property("sourceSize").toSize();
    }
    // Waits for the next drawing and for the Image item to show it.
    bool redrawn(int after) const {
        return waitUntil([&] {
            // A job that cannot be built shows a one-dot white picture.
            const QSize expected = preview().image().isNull() ? QSize(1, 1) : preview().imageSize();
            return preview().revision() > after && shownSize() == expected &&
                   item(QStringLiteral("previewImage"))
                       ->property("source")
                       .toString()
                       .endsWith(QString::number(preview().revision()));
        });
    }
    void expectNothingSent() const {
        EXPECT_EQ(model_->progress().taken(), 0);
        EXPECT_FALSE(model_->progress().busy());
        EXPECT_FALSE(model_->connection().isConnected());
        EXPECT_FALSE(model_->log().text().contains(QStringLiteral("Sent")))
            << model_->log().text().toStdString();
        std::error_code error;
        EXPECT_TRUE(!std::filesystem::exists(receiptFile_, error) ||
                    std::filesystem::file_size(receiptFile_, error) == 0);
    }
};

TEST_F(JobPreviewView, ShowsTheReceiptOfTheEditorsTextAndFollowsIt) {
    QQuickItem* image = item(QStringLiteral("previewImage"));
    ASSERT_TRUE(item(QStringLiteral("previewBox"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("previewNote"))->property("text").toString(),
              QStringLiteral("Shows what the next print would send; previewing sends nothing"));
    ASSERT_TRUE(waitUntil([&] { return shownSize() == preview().imageSize(); }));
    EXPECT_EQ(preview().imageSize().width(), 384);
    const QSize before = preview().imageSize();

    // Typing three more lines makes a longer receipt, drawn once the typing rests.
    const int revision = preview().revision();
    QQuickItem* editor = item(QStringLiteral("textEditor"));
    editor->setProperty("text", model_->form().text() +
                                    QStringLiteral("\nline two\nline three\nline four"));
    ASSERT_TRUE(redrawn(revision));
    EXPECT_EQ(preview().text(), model_->form().text());
    EXPECT_GT(preview().imageSize().height(), before.height());
    EXPECT_EQ(shownSize(), preview().imageSize());

    // What the window shows has black dots (the printed text) on white.
    auto grab = image->grabToImage();
    ASSERT_TRUE(waitUntil([&] { return !grab->image().isNull(); }));
    const QImage shown = grab->image().convertToFormat(QImage::Format_RGB32);
    int black = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            black += qGray(shown.pixel(x, y)) < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(black, 100);
    expectNothingSent();
}

TEST_F(JobPreviewView, TheSelectorChoosesTheLabelOrTheCpclLabel) {
    // CPCL takes one line of ASCII.
    int revision = preview().revision();
    model_->form().setText(QStringLiteral("QZ 42"));
    ASSERT_TRUE(redrawn(revision));
    const QImage receipt = preview().image();
    revision = preview().revision();
    click(window_->window(), item(QStringLiteral("previewKind_label")));
    ASSERT_TRUE(redrawn(revision));
    EXPECT_EQ(preview().kind(), 1);
    const QImage label = preview().image();
    EXPECT_NE(label, receipt);

    revision = preview().revision();
    click(window_->window(), item(QStringLiteral("previewKind_cpclLabel")));
    ASSERT_TRUE(redrawn(revision))
        << preview().kind() << " " << preview().revision() << " " << shownSize().width() << "x"
        << shownSize().height() << " " << preview().imageSize().width() << "x"
        << preview().imageSize().height() << " " << preview().status().toStdString();
    EXPECT_EQ(preview().kind(), 2);
    EXPECT_FALSE(preview().image().isNull()) << preview().status().toStdString();
    EXPECT_NE(preview().image(), label);
    EXPECT_NE(preview().image(), receipt);
    expectNothingSent();
}

TEST_F(JobPreviewView, AJobThatCannotBeBuiltSaysWhyInTheStatusLine) {
    // The editor's first text has two lines and Chinese: no CPCL label can carry it, so the
    // CPCL print button would fail, and the preview says why instead of showing a picture.
    const int revision = preview().revision();
    click(window_->window(), item(QStringLiteral("previewKind_cpclLabel")));
    ASSERT_TRUE(redrawn(revision));
    EXPECT_TRUE(preview().image().isNull());
    QQuickItem* status = item(QStringLiteral("previewStatus"));
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(status->property("text").toString().startsWith(QStringLiteral("Cannot preview: ")))
        << status->property("text").toString().toStdString();

    // Switching the interface language rewrites the line.
    const int again = preview().revision();
    model_->language().setChoiceValue(QStringLiteral("zh-Hans"));
    ASSERT_TRUE(redrawn(again));
    EXPECT_TRUE(status->property("text").toString().startsWith(QStringLiteral("无法预览：")))
        << status->property("text").toString().toStdString();
    expectNothingSent();
}

} // namespace
