// Renders the window offscreen in both languages at 1280 x 720, a small laptop's screen, after a
// print: the result line at the top says what happened, and the column is scrolled to the
// preview of the next print, then to the Document box with its paper. With QZ_SCREENSHOT_DIR set
// it saves the pictures there (the README's pictures in docs/ are made this way).

#include "AppModel.h"
#include "CupsRig.h"
#include "DocumentPreview.h"
#include "JobPreview.h"
#include "MainWindow.h"
#include "MemorySettings.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <unistd.h>

#include <set>

namespace {

[[maybe_unused]] const unsigned watchdog = ::alarm(200);

class WindowScreenshot : public testing::TestWithParam<const char*> {};

TEST_P(WindowScreenshot, ShowsTheResultLineAndThePreviewOnASmallScreen) {
    testApplication();
    CupsRig rig;
    rig.addQueue("Receipt");
    rig.addQueue("Label", false);
    rig.setDefault("Receipt");
    AppEnvironment environment;
    environment.settings = std::make_shared<MemorySettings>();
    AppModel model(std::move(environment));
    model.language().setChoiceValue(QString::fromLatin1(GetParam()));
    MainWindow window(&model);
    window.window()->resize(1280, 720);
    window.bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    ASSERT_TRUE(waitForAllBoxes(window.window()));
    ASSERT_TRUE(waitUntil([&] { return model.connection().selectedPrinter() == "Receipt"; }));
    model.trigger("fullReceipt");
    ASSERT_TRUE(waitUntil([&] {
        return !model.progress().busy() && model.log().lastOutcome() == RunLog::Outcome::Success &&
               window.jobPreview().revision() > 0;
    }));

    // The column scrolled so that a box is in view, as a user looking at it has.
    QQuickItem* scroll = findItem(window.window(), QStringLiteral("scrollView"));
    auto* flickable = scroll->property("contentItem").value<QQuickItem*>();
    const auto scrollTo = [&](const QString& boxName) {
        QQuickItem* box = findItem(window.window(), boxName);
        const QPointF top =
            box->mapToItem(flickable->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
        flickable->setProperty("contentY", top.y() - 12);
        QTest::qWait(50);
    };
    scrollTo(QStringLiteral("previewBox"));
    const QImage image = window.window()->grabWindow();

    EXPECT_EQ(image.size(), QSize(1280, 720));
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 10u);
    // The result line is at the top, in the window whatever the scrolling.
    QQuickItem* result = findItem(window.window(), QStringLiteral("resultLine"));
    const QPointF resultAt = result->mapToScene(QPointF(0, 0));
    EXPECT_GE(resultAt.y(), 0);
    EXPECT_LT(resultAt.y() + result->height(), 60);
    EXPECT_TRUE(result->property("text").toString().startsWith(
        std::string_view(GetParam()) == "en" ? "Sent " : "发送 "));

    // The Document box with its receipt drawn.
    ASSERT_TRUE(waitUntil([&] {
        return window.documentPreview().revision() > 0 && !window.documentPreview().drawing();
    }));
    scrollTo(QStringLiteral("documentBox"));
    const QImage document = window.window()->grabWindow();
    EXPECT_EQ(document.size(), QSize(1280, 720));
    EXPECT_NE(document, image);

    const QString directory = qEnvironmentVariable("QZ_SCREENSHOT_DIR");
    if (!directory.isEmpty()) {
        const QString name = std::string_view(GetParam()) == "en" ? "english" : "chinese";
        EXPECT_TRUE(image.save(directory + "/window-" + name + ".png"));
        EXPECT_TRUE(document.save(directory + "/document-box-" + name + ".png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowScreenshot, testing::Values("zh-Hans", "en"));

} // namespace
