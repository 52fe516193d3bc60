// The window on a small laptop screen (1280 x 720) under a real X server with a window manager
// (openbox) that decorates, places and maximises it as a desktop does: it fits the screen, and
// the column scrolls down to the last control.

#include "AppModel.h"
#include "MainWindow.h"
#include "MemorySettings.h"
#include "ScreenFit.h"
#include "WindowTestSupport.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <QScreen>

#include <unistd.h>

namespace {

[[maybe_unused]] const unsigned watchdog = ::alarm(200);

class SmallScreen : public testing::Test {
protected:
    void SetUp() override {
        testApplication();
        AppEnvironment environment;
        environment.settings = std::make_shared<MemorySettings>();
        model_ = std::make_unique<AppModel>(std::move(environment));
        window_ = std::make_unique<MainWindow>(model_.get());
        window_->bringToFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->window()));
        ASSERT_TRUE(waitForAllBoxes(window_->window()));
    }

    QQuickWindow* window() const { return window_->window(); }
    /// The window with its frame, as the window manager placed it.
    QRect frame() const { return window()->frameGeometry(); }
    QRect screen() const { return window()->screen()->geometry(); }

    /// Scrolls the column to its end; where the last control then is in the window.
    QRectF lastControlAtTheEnd() const {
        QQuickItem* scroll = findItem(window(), QStringLiteral("scrollView"));
        auto* flickable = scroll->property("contentItem").value<QQuickItem*>();
        const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
        flickable->setProperty("contentY", std::max<qreal>(0, end));
        QCoreApplication::processEvents();
        QQuickItem* button = findItem(window(), QStringLiteral("clearLogButton"));
        return QRectF(button->mapToScene(QPointF(0, 0)), button->size());
    }

    std::unique_ptr<AppModel> model_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(SmallScreen, TheWindowFitsTheScreenAndTheColumnReachesItsLastControl) {
    ASSERT_EQ(screen().size(), QSize(1280, 720));
    ASSERT_TRUE(
        waitUntil([&] { return window()->frameMargins().top() > 0; }, std::chrono::seconds(10)))
        << "the window manager did not decorate the window";
    EXPECT_TRUE(waitUntil([&] { return screen().contains(frame()); }, std::chrono::seconds(10)))
        << frame().x() << "," << frame().y() << " " << frame().width() << "x" << frame().height();
    EXPECT_LE(window()->minimumHeight() + window()->frameMargins().top() +
                  window()->frameMargins().bottom(),
              720);
    // The column lays itself out once its boxes are there; then its end is in the window.
    EXPECT_TRUE(waitUntil([&] { return lastControlAtTheEnd().bottom() <= window()->height(); },
                          std::chrono::seconds(10)))
        << lastControlAtTheEnd().bottom() << " " << window()->height();
    EXPECT_GE(lastControlAtTheEnd().top(), 0);

    // Maximised, as the window manager does it.
    window()->showMaximized();
    EXPECT_TRUE(waitUntil([&] { return window()->windowStates() & Qt::WindowMaximized; },
                          std::chrono::seconds(10)));
    EXPECT_TRUE(waitUntil([&] { return screen().contains(frame()); }, std::chrono::seconds(10)));
    // The column lays itself out for the new size, then reaches its end as before.
    EXPECT_TRUE(waitUntil([&] { return lastControlAtTheEnd().bottom() <= window()->height(); },
                          std::chrono::seconds(10)))
        << lastControlAtTheEnd().bottom() << " " << window()->height();
}

TEST(ScreenFitTable, TheAskedSizesWhereTheyFitTheScreenElseTheScreen) {
    struct Case {
        QSize available;
        QMargins frame;
        QSize size;
        QSize minimum;
    };
    const Case cases[] = {
        {{1920, 1080}, {1, 24, 1, 1}, {860, 760}, {820, 720}}, // room for both
        {{1366, 768}, {1, 24, 1, 1}, {860, 743}, {820, 720}},  // the asked height overhangs
        {{1280, 720}, {1, 24, 1, 1}, {860, 695}, {820, 695}},  // the least height too
        {{1024, 600}, {4, 30, 4, 4}, {860, 566}, {820, 566}},  // a netbook
        {{800, 480}, {0, 0, 0, 0}, {800, 480}, {800, 480}},    // narrower than the least
    };
    for (const Case& c : cases) {
        const ScreenFit fit = ScreenFit::on(c.available, c.frame);
        EXPECT_EQ(fit.size, c.size) << c.available.width() << "x" << c.available.height();
        EXPECT_EQ(fit.minimum, c.minimum) << c.available.width() << "x" << c.available.height();
    }
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    const XServer small("1280x720x24", true);
    ::setenv("DISPLAY", small.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return RUN_ALL_TESTS();
}
