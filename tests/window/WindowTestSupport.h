#pragma once

#include "AppModel.h"
#include "CupsRig.h"
#include "MainWindow.h"
#include "MemorySettings.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The process's one application object, made on first use. The settings store and the
/// runtime directory go to a private directory first, so no test touches the user's own. On the
/// offscreen platform the screen is a desktop's, 1920 x 1200, where the window has its room.
inline QApplication& testApplication() {
    static TemporaryDirectory home;
    static QApplication* application = [] {
        ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
        if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
            const std::filesystem::path screens = home.path() / "screens.json";
            std::ofstream(screens) << R"({"screens": [{"name": "desktop", "x": 0, "y": 0,
                "width": 1920, "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96,
                "dpr": 1}]})";
            ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
        }
        QApplication::setOrganizationName(QStringLiteral("qz-printer"));
        QApplication::setApplicationName(QStringLiteral("qz-printer"));
        static int argc = 1;
        static char name[] = "qz-window-test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *application;
}

/// Processes events until `condition` holds; false when `timeout` passed first.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

/// Waits until the window has made the boxes below its first screen (after its first frame).
inline bool waitForAllBoxes(QQuickWindow* window) {
    return waitUntil([window] { return window->property("complete").toBool(); });
}

/// Every item below `root` (itself included), depth first.
inline void collectItems(QQuickItem* root, std::vector<QQuickItem*>& items) {
    items.push_back(root);
    for (QQuickItem* child : root->childItems()) {
        collectItems(child, items);
    }
}

/// The item called `name` in the window, or nullptr.
inline QQuickItem* findItem(QQuickWindow* window, const QString& name) {
    std::vector<QQuickItem*> items;
    collectItems(window->contentItem(), items);
    for (QQuickItem* item : items) {
        if (item->objectName() == name) {
            return item;
        }
    }
    return nullptr;
}

/// Where `item`'s centre is in the window, after scrolling the window's column so that the
/// item is in view.
inline QPoint scrollIntoView(QQuickWindow* window, QQuickItem* item) {
    QQuickItem* scroll = findItem(window, QStringLiteral("scrollView"));
    auto* flickable = scroll->property("contentItem").value<QQuickItem*>();
    const QPointF centre = item->mapToItem(scroll, QPointF(item->width() / 2, item->height() / 2));
    if (centre.y() < 0 || centre.y() > scroll->height()) {
        const qreal contentY = flickable->property("contentY").toReal();
        flickable->setProperty("contentY", contentY + centre.y() - scroll->height() / 2);
        QCoreApplication::processEvents();
    }
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

/// A real mouse click on the item's centre.
inline void click(QQuickWindow* window, QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, {}, scrollIntoView(window, item));
}

/// A test over the window shown offscreen on a real model, with a private CUPS scheduler whose
/// default queue "Receipt" receives anything sent (in receiptFile_).
class ShownWindowTest : public testing::Test {
protected:
    /// Shows the window to a user whose preferred languages are these (no choice stored);
    /// `adjust` changes the model's environment first.
    void show(const QStringList& preferredLanguages,
              const std::function<void(AppEnvironment&)>& adjust = {}) {
        testApplication();
        receiptFile_ = rig_.addQueue("Receipt");
        rig_.setDefault("Receipt");
        AppEnvironment environment;
        environment.settings = std::make_shared<MemorySettings>();
        environment.preferredLanguages = [preferredLanguages] { return preferredLanguages; };
        if (adjust) {
            adjust(environment);
        }
        model_ = std::make_unique<AppModel>(std::move(environment));
        window_ = std::make_unique<MainWindow>(model_.get());
        window_->bringToFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->window()));
        ASSERT_TRUE(waitForAllBoxes(window_->window()));
    }

    /// The item called `name`; a failure when there is none.
    QQuickItem* item(const QString& name) const {
        QQuickItem* found = findItem(window_->window(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    CupsRig rig_;
    std::string receiptFile_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<MainWindow> window_;
};
