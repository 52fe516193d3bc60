// The window on the offscreen platform over a real model: controls found by their object
// names, real mouse clicks, a private CUPS scheduler and a pseudo-terminal behind the channels.

#include "AppModel.h"
#include "CupsRig.h"
#include "MainWindow.h"
#include "MemorySettings.h"
#include "NormalPrint.h"
#include "PseudoTerminal.h"
#include "TestPrinter.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Every wait in these tests has its own limit; this one ends a run that hangs anyway.
[[maybe_unused]] const unsigned watchdog = ::alarm(280);

const QStringList printKeys = {
    "fullReceipt", "textOnly", "barcode",          "qrCode",      "label",
    "cpclLabel",   "image",    "selfTest",         "paperStatus", "labelCalibration",
    "halfCut",     "fullCut",  "systemDriverPrint"};
const QStringList settingsKeys = {
    "receiptMode",       "labelMode",        "receiptLabelMode",    "learningCalibration",
    "autoHalfCut",       "autoFullCut",      "disableAutoCut",      "feed5Lines",
    "disableAutoFeed",   "setUSBPrintPort",  "setUSBVirtualSerial", "enableSerialSave",
    "disableSerialSave", "enableSerialTemp", "disableSerialTemp"};
const QStringList settingsRowNames = {
    "densityField",  "setDensityButton",  "speedField",       "setSpeedButton",
    "baudRateField", "setBaudRateButton", "printerNameField", "setPrinterNameButton"};
// Controls that stay usable while a send runs.
const QStringList alwaysEnabledNames = {"refreshButton",        "connectButton",  "textEditor",
                                        "clearLogButton",       "languagePicker", "printerPicker",
                                        "channelSegment_serial"};

QStringList printButtonNames() {
    QStringList names;
    for (const QString& key : printKeys) {
        names << "print_" + key;
    }
    return names;
}

QStringList settingsPanelNames() {
    QStringList names = settingsRowNames;
    for (const QString& key : settingsKeys) {
        names << "settings_" + key;
    }
    return names;
}

class WindowView : public ShownWindowTest {
protected:
    void SetUp() override {
        // The user's first language is Chinese, and no choice is stored.
        ASSERT_NO_FATAL_FAILURE(show({"zh-Hans-CN"}));
        // Showing the window reads the device lists; the default queue is chosen.
        ASSERT_TRUE(waitUntil([this] { return model("connection.selectedPrinter") == "Receipt"; }))
            << log().toStdString() << model("connection.refreshing").toBool();
    }

    QQuickWindow* window() const { return window_->window(); }
    /// A property of one of the model's parts, as the window reads it: "connection.isConnected".
    QVariant model(const QString& path) const {
        const QStringList names = path.split(u'.');
        auto* part = model_->property(names[0].toLatin1()).value<QObject*>();
        return part->property(names[1].toLatin1());
    }
    void setModel(const QString& path, const QVariant& value) {
        const QStringList names = path.split(u'.');
        auto* part = model_->property(names[0].toLatin1()).value<QObject*>();
        ASSERT_TRUE(part->setProperty(names[1].toLatin1(), value)) << path.toStdString();
    }
    QString log() const { return model_->log().text(); }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    bool shown(const QString& name) const { return item(name)->isVisible(); }
};

TEST_F(WindowView, EveryControlExistsUnderItsName) {
    const QStringList names = QStringList{"languagePicker",
                                          "channelSegment_serial",
                                          "channelSegment_usb",
                                          "channelSegment_cups",
                                          "serialPortPicker",
                                          "connectionBaudRateField",
                                          "usbDevicePicker",
                                          "printerPicker",
                                          "refreshButton",
                                          "connectButton",
                                          "readButton",
                                          "statusText",
                                          "textEditor",
                                          "hexField",
                                          "sendButton",
                                          "logText",
                                          "clearLogButton",
                                          "sendProgress",
                                          "channelSegment_network",
                                          "networkHostField",
                                          "printerStatusButton",
                                          "ditherLabel",
                                          "ditherPicker"} +
                              printButtonNames() + settingsPanelNames();
    for (const QString& name : names) {
        EXPECT_NE(findItem(window(), name), nullptr) << name.toStdString();
    }
    EXPECT_EQ(window()->title(), "QZ Printer macOS");
    EXPECT_EQ(window()->size(), QSize(860, 760));
    EXPECT_EQ(window()->minimumSize(), QSize(820, 720));
    EXPECT_EQ(item("languagePicker")->parentItem()->width(), 260);
}

TEST_F(WindowView, StartsOnTheCupsSegmentWithTheQueuePickerAndNoReadButton) {
    EXPECT_TRUE(item("channelSegment_cups")->property("checked").toBool());
    EXPECT_FALSE(item("channelSegment_serial")->property("checked").toBool());
    EXPECT_TRUE(shown("printerPicker"));
    EXPECT_FALSE(shown("serialPortPicker"));
    EXPECT_FALSE(shown("usbDevicePicker"));
    EXPECT_FALSE(shown("readButton"));
    EXPECT_EQ(item("printerPicker")->property("displayText").toString().toStdString(),
              "Receipt（默认）");
    EXPECT_EQ(text("statusText").toStdString(), "未连接");
    EXPECT_EQ(text("connectButton").toStdString(), "连接");

    // The serial kind brings the port picker, the baud field and the read button, which stays
    // disabled until a channel is open.
    click(window(), item("channelSegment_serial"));
    EXPECT_TRUE(shown("serialPortPicker"));
    EXPECT_TRUE(shown("connectionBaudRateField"));
    EXPECT_TRUE(shown("readButton"));
    EXPECT_FALSE(item("readButton")->isEnabled());
    EXPECT_FALSE(shown("printerPicker"));
}

TEST_F(WindowView, TheReadButtonWorksWhileASerialChannelIsOpen) {
    PseudoTerminal terminal;
    click(window(), item("channelSegment_serial"));
    setModel("connection.selectedSerialPort", QString::fromStdString(terminal.path()));
    EXPECT_FALSE(item("readButton")->isEnabled());
    const QColor idle = item("statusText")->property("color").value<QColor>();

    click(window(), item("connectButton"));
    ASSERT_TRUE(waitUntil([this] { return model("connection.isConnected").toBool(); }))
        << log().toStdString();
    EXPECT_TRUE(item("readButton")->isEnabled());
    EXPECT_EQ(text("statusText").toStdString(), "已连接");
    const QColor connected = item("statusText")->property("color").value<QColor>();
    EXPECT_NE(connected, idle);
    EXPECT_GT(connected.green(), connected.red());

    click(window(), item("readButton"));
    EXPECT_TRUE(waitUntil([this] { return log().endsWith(QStringLiteral("串口暂无返回数据\n")); }))
        << log().toStdString();

    click(window(), item("connectButton"));
    EXPECT_FALSE(model("connection.isConnected").toBool());
    EXPECT_FALSE(item("readButton")->isEnabled());
}

TEST_F(WindowView, TheFullReceiptButtonPrintsTheReceiptIntoTheQueue) {
    click(window(), item("print_fullReceipt"));
    ASSERT_TRUE(waitUntil([this] {
        return !model("progress.busy").toBool() && log().contains("发送");
    })) << log().toStdString();
    const Bytes expected = PrinterPresets::receipt("QZ Printer macOS\n中文打印测试");
    EXPECT_EQ(rig_.waitForOutput("Receipt"), expected);
    EXPECT_TRUE(model("connection.isConnected").toBool());
    EXPECT_EQ(text("statusText").toStdString(), "已连接");
    EXPECT_EQ(text("connectButton").toStdString(), "断开");
}

TEST_F(WindowView, ChoosingAnotherChannelKindWhileConnectedDisconnects) {
    click(window(), item("connectButton"));
    ASSERT_TRUE(waitUntil([this] { return model("connection.isConnected").toBool(); }));
    click(window(), item("channelSegment_serial"));
    EXPECT_EQ(model("connection.kind").toInt(), 0);
    EXPECT_FALSE(model("connection.isConnected").toBool());
    EXPECT_EQ(text("statusText").toStdString(), "未连接");
    // The queue chosen for the CUPS kind is kept.
    EXPECT_EQ(model("connection.selectedPrinter"), "Receipt");
}

TEST_F(WindowView, SwitchingTheLanguageRelabelsEveryControl) {
    auto* picker = item("languagePicker");
    picker->setProperty("currentIndex", 2);
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 2));
    ASSERT_EQ(model("language.choice"), "en");

    EXPECT_EQ(text("print_fullReceipt"), "Full Receipt");
    EXPECT_EQ(text("print_image"), QString::fromUtf8("Image…"));
    EXPECT_EQ(text("settings_receiptLabelMode"), "Receipt+Label Mode");
    EXPECT_EQ(text("refreshButton"), "Refresh");
    EXPECT_EQ(text("clearLogButton"), "Clear Log");
    EXPECT_EQ(text("channelSegment_cups"), "CUPS Raw Print");
    EXPECT_EQ(text("statusText"), "Not Connected");
    EXPECT_EQ(item("hexField")->property("placeholderText").toString(), "e.g. 1B 40 0A");
    EXPECT_EQ(item("logBox")->property("title").toString(), "Log");

    // No label, title or placeholder keeps a Chinese text, apart from the fixed rows of the
    // language picker, the queue marks and the log lines already written.
    const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    std::vector<QQuickItem*> items;
    collectItems(window()->contentItem(), items);
    for (QQuickItem* each : items) {
        // Fixed rows and the user's own values: the log, the queue names, the text to print.
        bool userValue = !each->isVisible();
        for (QQuickItem* up = each; up != nullptr; up = up->parentItem()) {
            userValue = userValue || QStringList{"logText", "resultLine", "languagePicker",
                                                 "printerPicker", "textEditor"}
                                         .contains(up->objectName());
        }
        if (userValue) {
            continue;
        }
        for (const char* property : {"text", "title", "placeholderText"}) {
            const QString value = each->property(property).toString();
            EXPECT_FALSE(value.contains(chinese))
                << each->metaObject()->className() << " " << property << " " << value.toStdString();
        }
    }

    picker->setProperty("currentIndex", 1);
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 1));
    EXPECT_EQ(text("print_fullReceipt").toStdString(), "完整小票");
    EXPECT_EQ(item("logBox")->property("title").toString().toStdString(), "运行日志");
}

TEST_F(WindowView, TheDitherPickerSetsTheModelAndFollowsTheLanguage) {
    auto* dither = item("ditherPicker");
    EXPECT_EQ(model("form.ditherMethod"), "threshold");
    EXPECT_EQ(dither->property("currentIndex").toInt(), 0);
    EXPECT_EQ(text("ditherLabel").toStdString(), "图片抖动");

    // The user picks each method in turn; the model follows.
    const QStringList words = {"threshold", "floyd-steinberg", "atkinson"};
    for (int index : {2, 1, 0, 2}) {
        dither->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(dither, "activated", Q_ARG(int, index));
        EXPECT_EQ(model("form.ditherMethod").toString(), words[index]);
    }
    EXPECT_EQ(dither->property("displayText").toString().toStdString(), "Atkinson 抖动");

    // A language switch relabels the setting and keeps the choice.
    auto* language = item("languagePicker");
    language->setProperty("currentIndex", 2);
    QMetaObject::invokeMethod(language, "activated", Q_ARG(int, 2));
    ASSERT_EQ(model("language.choice"), "en");
    EXPECT_EQ(text("ditherLabel"), "Image dithering");
    EXPECT_EQ(model("form.ditherMethod"), "atkinson");
    EXPECT_EQ(dither->property("currentIndex").toInt(), 2);
    EXPECT_EQ(dither->property("displayText").toString(), "Atkinson dithering");

    // The model's own changes show in the picker; unknown words change nothing.
    setModel("form.ditherMethod", "floyd-steinberg");
    EXPECT_EQ(dither->property("displayText").toString(), "Floyd-Steinberg error diffusion");
    setModel("form.ditherMethod", "ordered");
    EXPECT_EQ(model("form.ditherMethod"), "floyd-steinberg");
}

TEST_F(WindowView, ControlsAreDisabledExactlyWhileASendRuns) {
    auto enabledStates = [this] {
        std::map<QString, bool> states;
        for (const QString& name : printButtonNames() + settingsPanelNames() + alwaysEnabledNames +
                                       QStringList{"sendButton", "ditherPicker"}) {
            states[name] = item(name)->isEnabled();
        }
        return states;
    };
    for (const auto& [name, enabled] : enabledStates()) {
        EXPECT_TRUE(enabled) << "idle: " << name.toStdString();
    }

    // A serial line nobody reads: the send blocks once the terminal's buffer is full.
    PseudoTerminal terminal;
    click(window(), item("channelSegment_serial"));
    setModel("connection.selectedSerialPort", QString::fromStdString(terminal.path()));
    QString hex;
    for (int i = 0; i < 256 * 1024; ++i) {
        hex += QStringLiteral("55 ");
    }
    setModel("form.hexInput", hex);
    click(window(), item("sendButton"));
    ASSERT_TRUE(waitUntil([this] { return model("progress.busy").toBool(); }))
        << log().toStdString();

    for (const auto& [name, enabled] : enabledStates()) {
        EXPECT_EQ(enabled, alwaysEnabledNames.contains(name)) << "busy: " << name.toStdString();
    }
    EXPECT_TRUE(shown("sendProgress"));

    std::size_t received = 0;
    ASSERT_TRUE(waitUntil([&] {
        received += terminal.drain();
        return !model("progress.busy").toBool();
    }));
    received += terminal.drain();
    EXPECT_EQ(received, 256u * 1024u);
    for (const auto& [name, enabled] : enabledStates()) {
        EXPECT_TRUE(enabled) << "after: " << name.toStdString();
    }
    EXPECT_FALSE(shown("sendProgress"));
}

TEST_F(WindowView, TheLogIsSelectableMonospacedTextThatStaysWhereTheUserScrolledIt) {
    QQuickItem* logText = item("logText");
    QQuickItem* logView = item("logView");
    EXPECT_TRUE(logText->property("selectByMouse").toBool());
    EXPECT_TRUE(logText->property("readOnly").toBool());
    EXPECT_TRUE(QFontInfo(logText->property("font").value<QFont>()).fixedPitch());
    EXPECT_GE(item("logFrame")->height(), 130);

    for (int i = 0; i < 60; ++i) {
        model_->appendLog(QStringLiteral("line %1").arg(i));
    }
    QCoreApplication::processEvents();
    ASSERT_GT(logView->property("contentHeight").toReal(), logView->height());
    logView->setProperty("contentY", 0);
    model_->appendLog("one more");
    QCoreApplication::processEvents();
    EXPECT_EQ(logView->property("contentY").toReal(), 0);
}

TEST_F(WindowView, TheClearButtonEmptiesTheLog) {
    ASSERT_FALSE(log().isEmpty()); // the refresh at start wrote a line
    click(window(), item("clearLogButton"));
    EXPECT_EQ(log(), "");
    EXPECT_EQ(text("logText"), "");
}

TEST_F(WindowView, TheNetworkSegmentPrintsToTheHostTypedAndAsksItsStatus) {
    TcpTestPrinter printer("127.0.0.1");
    printer.responder().setReplies({{0x12, 0x12, 0x12, 0x1E}});
    EXPECT_FALSE(shown("networkHostField"));
    click(window(), item("channelSegment_network"));
    EXPECT_EQ(model("connection.kind").toInt(), 3);
    EXPECT_EQ(text("channelSegment_network").toStdString(), "网络打印机");
    EXPECT_TRUE(shown("networkHostField"));
    EXPECT_FALSE(shown("printerPicker"));
    EXPECT_EQ(item("networkHostField")->property("placeholderText").toString().toStdString(),
              "IP 地址或主机名[:端口]");

    // Typed into the field as a user does.
    click(window(), item("networkHostField"));
    for (const char character : printer.hostOption()) {
        QTest::keyClick(window(), character);
    }
    QTest::keyClick(window(), Qt::Key_Return); // a host counts once it is typed out
    EXPECT_EQ(model("connection.networkHost").toString().toStdString(), printer.hostOption());

    click(window(), item("print_selfTest"));
    ASSERT_TRUE(waitUntil([this] {
        return !model("progress.busy").toBool() && log().contains("发送");
    })) << log().toStdString();
    EXPECT_EQ(text("statusText").toStdString(), "已连接");

    click(window(), item("printerStatusButton"));
    EXPECT_TRUE(waitUntil([this] { return log().contains("打印机状态：纸将尽（12 12 12 1E）"); }))
        << log().toStdString();
    click(window(), item("connectButton")); // disconnects: the job ends
    const std::optional<Bytes> job = printer.waitForJob();
    ASSERT_TRUE(job);
    // The self-test command, then the four status requests.
    EXPECT_EQ(*job, (Bytes{0x12, 0x54, 0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x03, 0x10,
                           0x04, 0x04}));
}

} // namespace
