// Renders the window offscreen in both languages, the whole column at the default width, and
// checks the pictures. With QZ_SCREENSHOT_DIR set it saves them there (the README's pictures
// in docs/ are made this way).

#include "AppModel.h"
#include "CupsRig.h"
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

TEST_P(WindowScreenshot, ShowsTheWholeWindow) {
    testApplication();
    CupsRig rig;
    rig.addQueue("Receipt");
    rig.addQueue("Label", false);
    rig.setDefault("Receipt");
    AppEnvironment environment;
    environment.settings = std::make_shared<MemorySettings>();
    AppModel model(std::move(environment));
    model.setProperty("appLanguage", QString::fromLatin1(GetParam()));
    MainWindow window(&model);
    window.bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    ASSERT_TRUE(waitUntil([&] { return model.property("selectedPrinter") == "Receipt"; }));
    QMetaObject::invokeMethod(&model, "connect");
    ASSERT_TRUE(model.property("isConnected").toBool());

    // Tall enough for the whole column, so one picture shows every control.
    QQuickItem* scroll = findItem(window.window(), QStringLiteral("scrollView"));
    const int contentHeight = scroll->property("contentHeight").toInt();
    window.window()->resize(860, contentHeight);
    ASSERT_TRUE(waitUntil([&] { return scroll->height() >= contentHeight; }));
    const QImage image = window.window()->grabWindow();

    EXPECT_EQ(image.width(), 860);
    EXPECT_GT(image.height(), 760);
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 10u);

    const QString directory = qEnvironmentVariable("QZ_SCREENSHOT_DIR");
    if (!directory.isEmpty()) {
        const QString name = std::string_view(GetParam()) == "en" ? "english" : "chinese";
        EXPECT_TRUE(image.save(directory + "/window-" + name + ".png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowScreenshot, testing::Values("zh-Hans", "en"));

} // namespace
