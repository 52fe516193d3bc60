// The real program started without arguments: its window under a plain X server without a
// window manager (Xvfb) driven by real mouse clicks (xdotool), the single instance, the
// settings written at start, and the Qt helper that runs the window.

#include "AppModel.h"
#include "CupsRig.h"
#include "MainWindow.h"
#include "NormalPrint.h"
#include "TemporaryDirectory.h"
#include "WindowTestSupport.h"
#include "XServer.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every wait in these tests has its own limit; this one ends a run that hangs anyway.
[[maybe_unused]] const unsigned watchdog = ::alarm(280);

/// A plain X server without a window manager.
using Xvfb = XServer;

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

class WindowProgram : public testing::Test {
protected:
    void SetUp() override {
        ::chmod(home_.path().c_str(), 0700);
        fs::create_directories(home_.path() / "config");
        rig_.addQueue("Receipt");
        rig_.setDefault("Receipt");
    }

    /// The program's environment: the private X server, scheduler, settings and runtime dir.
    EnvironmentChanges environment() const {
        return {{"DISPLAY", xvfb_.display()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"XDG_RUNTIME_DIR", home_.path().string()},
                {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                {"CUPS_SERVER", rig_.server()},
                {"LPDEST", std::nullopt},
                {"PRINTER", std::nullopt}};
    }
    ProgramRun xdotool(const std::vector<std::string>& arguments) {
        return runProgram("/usr/bin/xdotool", arguments, {{"DISPLAY", xvfb_.display()}});
    }
    /// The ids of the shown windows titled "QZ Printer macOS".
    std::vector<std::string> programWindows() {
        const ProgramRun found =
            xdotool({"search", "--onlyvisible", "--name", "^QZ Printer macOS$"});
        std::vector<std::string> ids;
        std::istringstream lines(found.out);
        for (std::string line; std::getline(lines, line);) {
            ids.push_back(line);
        }
        return ids;
    }
    /// Of the program windows, the one on top of the X server's stacking order.
    std::string topMost() {
        const std::vector<std::string> ids = programWindows();
        // xwininfo lists the root's children top-most first.
        const ProgramRun tree =
            runProgram("/usr/bin/xwininfo", {"-root", "-children"}, {{"DISPLAY", xvfb_.display()}});
        std::istringstream lines(tree.out);
        for (std::string line; std::getline(lines, line);) {
            const auto hex = line.find("0x");
            if (hex == std::string::npos) {
                continue;
            }
            const std::string id = std::to_string(std::stoul(line.substr(hex), nullptr, 16));
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
                return id;
            }
        }
        return {};
    }
    std::unique_ptr<BackgroundProgram> startProgram() {
        return std::make_unique<BackgroundProgram>(std::vector<std::string>{QZ_PRINTER_EXE},
                                                   environment());
    }

    TemporaryDirectory home_;
    CupsRig rig_;
    Xvfb xvfb_;
};

/// Where a control's centre is in the window at its default size, found by laying the same
/// window out offscreen over the same scheduler.
QPoint controlCentre(const QString& name) {
    testApplication();
    AppModel model;
    MainWindow window(&model);
    window.window()->resize(860, 760);
    window.bringToFront();
    if (!QTest::qWaitForWindowExposed(window.window()) || !waitForAllBoxes(window.window())) {
        return {};
    }
    QQuickItem* item = findItem(window.window(), name);
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

TEST_F(WindowProgram, TheWindowAppearsUnderAPlainXServerAndTakesRealClicks) {
    const auto program = startProgram();
    std::vector<std::string> windows;
    ASSERT_TRUE(waitUntil(
        [&] {
            windows = programWindows();
            return !windows.empty() || !program->running();
        },
        60s));
    ASSERT_EQ(windows.size(), 1u);
    const std::string id = windows.front();
    EXPECT_EQ(trimmed(xdotool({"getwindowname", id}).out), "QZ Printer macOS");
    EXPECT_NE(xdotool({"getwindowgeometry", id}).out.find("Geometry: 860x760"), std::string::npos);

    // A real click on the full receipt button prints the receipt into the queue.
    const QPoint centre = controlCentre(QStringLiteral("print_fullReceipt"));
    ASSERT_EQ(xdotool({"mousemove", "--window", id, std::to_string(centre.x()),
                       std::to_string(centre.y()), "click", "1"})
                  .status,
              0);
    ASSERT_TRUE(waitUntil([&] { return rig_.jobCount("Receipt") >= 1; }, 60s));
    EXPECT_EQ(rig_.waitForOutput("Receipt"),
              PrinterPresets::receipt("QZ Printer macOS\n中文打印测试"));

    // Every start writes the switch that keeps windows from coming back at the next start.
    QSettings settings(QString::fromStdString(
                           (home_.path() / "config" / "qz-printer" / "qz-printer.conf").string()),
                       QSettings::IniFormat);
    EXPECT_EQ(settings.value("NSQuitAlwaysKeepsWindows").toString(), "false");
}

TEST_F(WindowProgram, ASecondStartRaisesTheOpenWindowAndEnds) {
    const auto program = startProgram();
    ASSERT_TRUE(waitUntil([&] { return !programWindows().empty() || !program->running(); }, 60s));
    const std::string first = programWindows().front();

    // Another instance (its own runtime directory, so its own socket) covers the window.
    TemporaryDirectory otherRuntime;
    ::chmod(otherRuntime.path().c_str(), 0700);
    EnvironmentChanges other = environment();
    other["XDG_RUNTIME_DIR"] = otherRuntime.path().string();
    const auto cover =
        std::make_unique<BackgroundProgram>(std::vector<std::string>{QZ_PRINTER_EXE}, other);
    ASSERT_TRUE(waitUntil([&] { return programWindows().size() == 2; }, 60s));
    ASSERT_NE(topMost(), first);

    EnvironmentChanges second = environment();
    second["LD_DEBUG"] = "libs";
    const ProgramRun again = runProgram(QZ_PRINTER_EXE, {}, second, std::nullopt, 60s);
    EXPECT_EQ(again.status, 0) << again.err;
    // The window path runs the Qt helper in the same process, which loads Qt Quick.
    EXPECT_NE(again.err.find("libQt6Quick.so"), std::string::npos);

    EXPECT_TRUE(waitUntil([&] { return topMost() == first; }, 30s));
    EXPECT_EQ(programWindows().size(), 2u);
    EXPECT_TRUE(program->running());
}

// Without a runtime folder the socket lives in a folder of the user's own in the temporary
// folder; a second start finds the window there too.
TEST_F(WindowProgram, WithoutARuntimeFolderASecondStartStillRaisesTheFirst) {
    TemporaryDirectory temporary;
    EnvironmentChanges changes = environment();
    changes["XDG_RUNTIME_DIR"] = std::nullopt;
    changes["TMPDIR"] = temporary.path().string();
    const auto program =
        std::make_unique<BackgroundProgram>(std::vector<std::string>{QZ_PRINTER_EXE}, changes);
    ASSERT_TRUE(waitUntil([&] { return !programWindows().empty() || !program->running(); }, 60s));
    const fs::path folder = temporary.path() / ("qz-printer-" + std::to_string(::getuid()));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    const ProgramRun again = runProgram(QZ_PRINTER_EXE, {}, changes, std::nullopt, 60s);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(programWindows().size(), 1u);
    EXPECT_TRUE(program->running());
}

// Without any display: one line in both languages and status 1, not Qt's abort.
TEST(WindowWithoutDisplay, SaysSoInOneLineInBothLanguages) {
    const ProgramRun run = runProgram(QZ_PRINTER_EXE, {},
                                      {{"DISPLAY", std::nullopt},
                                       {"WAYLAND_DISPLAY", std::nullopt},
                                       {"QT_QPA_PLATFORM", std::nullopt}},
                                      std::nullopt, 60s);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("错误：找不到可以显示窗口的图形界面")) << run.err;
    EXPECT_NE(run.err.find("Error: no display to show the window on"), std::string::npos);
}

TEST(QtHelper, TheCommandLineLoadsNoQt) {
    const ProgramRun run =
        runProgram(QZ_PRINTER_EXE, {"emit-text"}, {{"LD_DEBUG", "libs"}}, std::nullopt, 60s);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("libstdc++.so"), std::string::npos); // the tracing works
    EXPECT_EQ(run.err.find("qz-printer-qt"), std::string::npos);
    EXPECT_EQ(run.err.find("libQt6"), std::string::npos);
}

TEST(QtHelper, AProgramWithoutItsHelperSaysSoInBothLanguagesAndFails) {
    TemporaryDirectory directory;
    const fs::path copy = directory.path() / "bin" / "qz-printer";
    fs::create_directories(copy.parent_path());
    fs::copy_file(QZ_PRINTER_EXE, copy);
    const ProgramRun run = runProgram(copy.string(), {}, {}, std::nullopt, 60s);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("错误：无法启动 ")) << run.err;
    EXPECT_NE(run.err.find("Error: cannot start "), std::string::npos);
    EXPECT_NE(run.err.find("libexec/qz-printer/qz-printer-qt"), std::string::npos);
}

TEST(QtHelper, AnInstalledProgramFindsItsHelper) {
    TemporaryDirectory prefix;
    const ProgramRun install = runProgram(
        QZ_CMAKE_COMMAND, {"--install", QZ_BINARY_DIR, "--prefix", prefix.path().string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_TRUE(fs::exists(prefix.path() / "libexec/qz-printer/qz-printer-qt"));
    // A platform that does not exist: the helper starts, then Qt refuses to.
    const ProgramRun run = runProgram((prefix.path() / "bin" / "qz-printer").string(), {},
                                      {{"QT_QPA_PLATFORM", "none-such"}}, std::nullopt, 60s);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err.find("cannot start"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("none-such"), std::string::npos) << run.err;
}

} // namespace
