// The window on the offscreen platform over a real model: controls found by their object
// names, real mouse clicks, a private CUPS scheduler and a pseudo-terminal behind the channels.

#include "AppModel.h"
#include "CupsRig.h"
#include "ImageFileChooser.h"
#include "MainWindow.h"
#include "MemorySettings.h"
#include "NormalPrint.h"
#include "PseudoTerminal.h"
#include "SilentScheduler.h"
#include "TemporaryDirectory.h"
#include "TestPrinter.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWheelEvent>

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

// Keys of the print actions. printButtonNames turns each one into an object name, so a key added
// here must exist as a button in the window and must be disabled while a send runs, or the tests
// below fail.
const QStringList printKeys = {
    "fullReceipt", "textOnly", "barcode",          "qrCode",      "label",
    "cpclLabel",   "image",    "selfTest",         "paperStatus", "labelCalibration",
    "halfCut",     "fullCut",  "systemDriverPrint"};
// Keys of the settings actions. settingsPanelNames prefixes each with "settings_", and they are
// held to the same two rules as the print buttons: each must exist, and each must be disabled
// during a send.
const QStringList settingsKeys = {
    "receiptMode",       "labelMode",        "receiptLabelMode",    "learningCalibration",
    "autoHalfCut",       "autoFullCut",      "disableAutoCut",      "feed5Lines",
    "disableAutoFeed",   "setUSBPrintPort",  "setUSBVirtualSerial", "enableSerialSave",
    "disableSerialSave", "enableSerialTemp", "disableSerialTemp"};
// Fields of the settings panel and their set buttons. These are used as object names exactly as
// written, with no prefix.
const QStringList settingsRowNames = {
    "densityField",  "setDensityButton",  "speedField",       "setSpeedButton",
    "baudRateField", "setBaudRateButton", "printerNameField", "setPrinterNameButton"};
// Controls that stay usable while a send runs.
const QStringList alwaysEnabledNames = {
    "refreshButton",         "connectButton",        "textEditor",
    "clearLogButton",        "languagePicker",       "printerPicker",
    "channelSegment_serial", "documentEditor",       "openDocumentButton",
    "saveDocumentButton",    "saveDocumentAsButton", "paperWidthPicker"};

// Builds the names in printKeys order; for example "fullReceipt" becomes "print_fullReceipt". The
// 13 keys give 13 names.
QStringList printButtonNames() {
    QStringList names;
    for (const QString& key : printKeys) {
        names << "print_" + key;
    }
    return names;
}

// Puts the eight row names first, then one "settings_" name for each of the 15 keys, 23 names in
// all.
QStringList settingsPanelNames() {
    QStringList names = settingsRowNames;
    for (const QString& key : settingsKeys) {
        names << "settings_" + key;
    }
    return names;
}

// Each test gets a fresh scheduler rig, model and window, shown to a user whose first language is
// Chinese. So every expected label below is the Chinese one unless the test switches language
// first.
class WindowView : public ShownWindowTest {
protected:
    // The device lists are read asynchronously after the window shows. Until the default queue is
    // selected, the queue picker and an implicit connect have nothing to work on. If the wait
    // fails, the message prints the log and the refreshing flag, so a refresh still running can be
    // told apart from one that finished without the queue.
    void SetUp() override {
        // The user's first language is Chinese, and no choice is stored.
        ASSERT_NO_FATAL_FAILURE(show({"zh-Hans-CN"}));
        // Showing the window reads the device lists; the default queue is chosen.
        ASSERT_TRUE(waitUntil([this] { return model("connection.selectedPrinter") == "Receipt"; }))
            << log().toStdString() << model("connection.refreshing").toBool();
    }

    // The QQuickWindow that MainWindow shows, for the item lookups, clicks and waits below.
    QQuickWindow* window() const { return window_->window(); }
    /// A property of one of the model's parts, as the window reads it: "connection.isConnected".
    QVariant model(const QString& path) const {
        // Splits a path such as "connection.isConnected" into two names. Only names[0] and
        // names[1] are read, so a deeper path reaches no further than the second level.
        const QStringList names = path.split(u'.');
        // The part is fetched through the Qt property system, the same way the QML bindings reach
        // it. A part the model does not expose as a QObject property therefore shows up here too.
        auto* part = model_->property(names[0].toLatin1()).value<QObject*>();
        return part->property(names[1].toLatin1());
    }
    void setModel(const QString& path, const QVariant& value) {
        // Uses the same two-name split as model().
        const QStringList names = path.split(u'.');
        auto* part = model_->property(names[0].toLatin1()).value<QObject*>();
        // QObject::setProperty returns false when the name is not a declared property, and then
        // adds a dynamic property instead. The ASSERT therefore turns a misspelt path into a
        // failure rather than a write nobody reads.
        ASSERT_TRUE(part->setProperty(names[1].toLatin1(), value)) << path.toStdString();
    }
    // The whole run log as one string. The tests search it, check how it ends and count its
    // newlines.
    QString log() const { return model_->log().text(); }
    // Goes through item(), so a missing control is reported by name before its text is read.
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    // isVisible in Qt Quick is false when any ancestor is hidden. So this checks what the user can
    // see, not only the item's own flag.
    bool shown(const QString& name) const { return item(name)->isVisible(); }
};

TEST_F(WindowView, EveryControlExistsUnderItsName) {
    // The fixed controls, plus every print button and settings control generated from the key
    // lists above.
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
                                          "ditherPicker",
                                          "documentEditor",
                                          "openDocumentButton",
                                          "saveDocumentButton",
                                          "saveDocumentAsButton",
                                          "documentFileLabel",
                                          "paperWidthPicker",
                                          "printDocumentButton",
                                          "documentPaper"} +
                              printButtonNames() + settingsPanelNames();
    // EXPECT rather than ASSERT: one run reports every missing name, not just the first.
    for (const QString& name : names) {
        EXPECT_NE(findItem(window(), name), nullptr) << name.toStdString();
    }
    // The window's title and its default and minimum sizes are part of what the test pins down.
    EXPECT_EQ(window()->title(), "QZ Printer macOS");
    EXPECT_EQ(window()->size(), QSize(860, 760));
    EXPECT_EQ(window()->minimumSize(), QSize(820, 720));
    // The language picker's container has a fixed width of 260.
    EXPECT_EQ(item("languagePicker")->parentItem()->width(), 260);
}

// The fixture starts with no stored choice. The CUPS kind is selected because the default queue
// was found.
TEST_F(WindowView, StartsOnTheCupsSegmentWithTheQueuePickerAndNoReadButton) {
    EXPECT_TRUE(item("channelSegment_cups")->property("checked").toBool());
    EXPECT_FALSE(item("channelSegment_serial")->property("checked").toBool());
    EXPECT_TRUE(shown("printerPicker"));
    EXPECT_FALSE(shown("serialPortPicker"));
    EXPECT_FALSE(shown("usbDevicePicker"));
    EXPECT_FALSE(shown("readButton"));
    // The default queue is listed with its mark appended to the name.
    EXPECT_EQ(item("printerPicker")->property("displayText").toString().toStdString(),
              "Receipt（默认）");
    // The initial status and the connect button show the Chinese disconnected labels.
    EXPECT_EQ(text("statusText").toStdString(), "未连接");
    EXPECT_EQ(text("connectButton").toStdString(), "连接");

    // The serial kind brings the port picker, the baud field and the read button, which stays
    // disabled until a channel is open.
    click(window(), item("channelSegment_serial"));
    // Switching kind swaps the visible pickers. Only the serial kind shows the read button.
    EXPECT_TRUE(shown("serialPortPicker"));
    EXPECT_TRUE(shown("connectionBaudRateField"));
    EXPECT_TRUE(shown("readButton"));
    EXPECT_FALSE(item("readButton")->isEnabled());
    EXPECT_FALSE(shown("printerPicker"));
}

// A pseudo-terminal stands in for the serial device. Its other end is read only when the test
// drains it.
TEST_F(WindowView, TheReadButtonWorksWhileASerialChannelIsOpen) {
    PseudoTerminal terminal;
    click(window(), item("channelSegment_serial"));
    // The terminal's path is set on the model directly, not chosen in the picker.
    setModel("connection.selectedSerialPort", QString::fromStdString(terminal.path()));
    // A selected port alone does not enable reading; only an open channel does.
    EXPECT_FALSE(item("readButton")->isEnabled());
    // The idle status colour is captured so the connected colour can be compared with it.
    const QColor idle = item("statusText")->property("color").value<QColor>();

    click(window(), item("connectButton"));
    // Connecting is asynchronous, so the test waits on the model. The log is printed if the wait
    // fails.
    ASSERT_TRUE(waitUntil([this] { return model("connection.isConnected").toBool(); }))
        << log().toStdString();
    EXPECT_TRUE(item("readButton")->isEnabled());
    EXPECT_EQ(text("statusText").toStdString(), "已连接");
    const QColor connected = item("statusText")->property("color").value<QColor>();
    EXPECT_NE(connected, idle);
    // The connected colour leans green: its green channel is larger than its red one.
    EXPECT_GT(connected.green(), connected.red());

    // Nothing writes to the terminal, so a read ends with the no-data line. endsWith checks that
    // this line is the last one logged.
    click(window(), item("readButton"));
    EXPECT_TRUE(waitUntil([this] { return log().endsWith(QStringLiteral("串口暂无返回数据\n")); }))
        << log().toStdString();

    // The second click on the same button disconnects. The checks follow with no wait, so
    // disconnecting is expected to take effect at once.
    click(window(), item("connectButton"));
    EXPECT_FALSE(model("connection.isConnected").toBool());
    EXPECT_FALSE(item("readButton")->isEnabled());
}

// No explicit connect is made here. Printing on the CUPS kind opens the channel itself, which is
// why the channel is still open afterwards.
TEST_F(WindowView, TheFullReceiptButtonPrintsTheReceiptIntoTheQueue) {
    click(window(), item("print_fullReceipt"));
    // Both conditions are needed. busy is false before the job starts as well as after it ends,
    // and the send line in the log marks the job as done.
    ASSERT_TRUE(waitUntil([this] {
        return !model("progress.busy").toBool() && log().contains("发送");
    })) << log().toStdString();
    // The bytes the preset builds for the window's title and a Chinese test line.
    // rig_.waitForOutput returns what the queue received, compared byte for byte.
    const Bytes expected = PrinterPresets::receipt("QZ Printer macOS\n中文打印测试");
    EXPECT_EQ(rig_.waitForOutput("Receipt"), expected);
    EXPECT_TRUE(model("connection.isConnected").toBool());
    EXPECT_EQ(text("statusText").toStdString(), "已连接");
    EXPECT_EQ(text("connectButton").toStdString(), "断开");
}

// Connects on the CUPS kind first, so the kind switch has an open channel to close.
TEST_F(WindowView, ChoosingAnotherChannelKindWhileConnectedDisconnects) {
    click(window(), item("connectButton"));
    ASSERT_TRUE(waitUntil([this] { return model("connection.isConnected").toBool(); }));
    click(window(), item("channelSegment_serial"));
    // Kind 0 is the kind the serial segment selects.
    EXPECT_EQ(model("connection.kind").toInt(), 0);
    EXPECT_FALSE(model("connection.isConnected").toBool());
    EXPECT_EQ(text("statusText").toStdString(), "未连接");
    // The queue chosen for the CUPS kind is kept.
    EXPECT_EQ(model("connection.selectedPrinter"), "Receipt");
}

// Index 2 of the language picker is English and index 1 is Chinese, as the assertions below show.
TEST_F(WindowView, SwitchingTheLanguageRelabelsEveryControl) {
    auto* picker = item("languagePicker");
    // Setting currentIndex does not emit activated; a QML ComboBox emits that only for a user's
    // choice. So the test sets the index and then invokes activated itself to stand for the pick.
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
    EXPECT_EQ(item("documentBox")->property("title").toString(), "Receipt Document");
    EXPECT_EQ(item("paperWidthPicker")->property("displayText").toString(), "58 mm (384 dots)");
    EXPECT_EQ(text("documentFileLabel"), "Untitled");

    // No label, title or placeholder keeps a Chinese text, apart from the fixed rows of the
    // language picker, the queue marks and the log lines already written.
    const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    // Walks every item in the window, not just the named ones, so unnamed labels are checked too.
    std::vector<QQuickItem*> items;
    collectItems(window()->contentItem(), items);
    for (QQuickItem* each : items) {
        // Fixed rows and the user's own values: the log, the queue names, the text to print.
        bool userValue = !each->isVisible();
        // An item is exempt if it is hidden or if it or any ancestor is one of these views. Their
        // texts come from the user, the queues or the log, not from translations.
        for (QQuickItem* up = each; up != nullptr; up = up->parentItem()) {
            userValue = userValue || QStringList{"logText",       "resultLine", "languagePicker",
                                                 "printerPicker", "textEditor", "documentEditor"}
                                         .contains(up->objectName());
        }
        if (userValue) {
            continue;
        }
        // Items without one of these properties give an invalid QVariant, whose string is empty,
        // so they pass.
        for (const char* property : {"text", "title", "placeholderText"}) {
            const QString value = each->property(property).toString();
            EXPECT_FALSE(value.contains(chinese))
                << each->metaObject()->className() << " " << property << " " << value.toStdString();
        }
    }

    // Switching back must restore the Chinese texts, not just the English ones.
    picker->setProperty("currentIndex", 1);
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 1));
    EXPECT_EQ(text("print_fullReceipt").toStdString(), "完整小票");
    EXPECT_EQ(item("logBox")->property("title").toString().toStdString(), "运行日志");
    EXPECT_EQ(text("printDocumentButton").toStdString(), "打印小票");
}

// The picker's indexes follow the order threshold, floyd-steinberg, atkinson, and the model stores
// the words.
TEST_F(WindowView, TheDitherPickerSetsTheModelAndFollowsTheLanguage) {
    auto* dither = item("ditherPicker");
    EXPECT_EQ(model("form.ditherMethod"), "threshold");
    EXPECT_EQ(dither->property("currentIndex").toInt(), 0);
    EXPECT_EQ(text("ditherLabel").toStdString(), "图片抖动");

    // The user picks each method in turn; the model follows.
    const QStringList words = {"threshold", "floyd-steinberg", "atkinson"};
    // The order 2, 1, 0, 2 visits every method, including a change away from index 0, and ends on
    // atkinson for the language check.
    for (int index : {2, 1, 0, 2}) {
        dither->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(dither, "activated", Q_ARG(int, index));
        // words[index] is the word the model must hold after the pick, for example index 1 gives
        // "floyd-steinberg".
        EXPECT_EQ(model("form.ditherMethod").toString(), words[index]);
    }
    // The displayed text is translated, while the stored word is not.
    EXPECT_EQ(dither->property("displayText").toString().toStdString(), "Atkinson 抖动");

    // A language switch relabels the setting and keeps the choice.
    auto* language = item("languagePicker");
    language->setProperty("currentIndex", 2);
    QMetaObject::invokeMethod(language, "activated", Q_ARG(int, 2));
    ASSERT_EQ(model("language.choice"), "en");
    EXPECT_EQ(text("ditherLabel"), "Image dithering");
    EXPECT_EQ(model("form.ditherMethod"), "atkinson");
    // Relabelling must not reset the selection to the first entry.
    EXPECT_EQ(dither->property("currentIndex").toInt(), 2);
    EXPECT_EQ(dither->property("displayText").toString(), "Atkinson dithering");

    // The model's own changes show in the picker; unknown words change nothing.
    setModel("form.ditherMethod", "floyd-steinberg");
    // A change made in the model alone moves the picker and its English text.
    EXPECT_EQ(dither->property("displayText").toString(), "Floyd-Steinberg error diffusion");
    setModel("form.ditherMethod", "ordered");
    // An unknown word is refused, and the previous word is kept.
    EXPECT_EQ(model("form.ditherMethod"), "floyd-steinberg");
}

TEST_F(WindowView, ControlsAreDisabledExactlyWhileASendRuns) {
    // The states go into a std::map, so failures are reported in name order. The sendButton,
    // ditherPicker and printDocumentButton are added because they must be disabled during a send.
    auto enabledStates = [this] {
        std::map<QString, bool> states;
        for (const QString& name :
             printButtonNames() + settingsPanelNames() + alwaysEnabledNames +
                 QStringList{"sendButton", "ditherPicker", "printDocumentButton"}) {
            states[name] = item(name)->isEnabled();
        }
        return states;
    };
    // Before any send, every listed control is enabled.
    for (const auto& [name, enabled] : enabledStates()) {
        EXPECT_TRUE(enabled) << "idle: " << name.toStdString();
    }

    // A serial line nobody reads: the send blocks once the terminal's buffer is full.
    PseudoTerminal terminal;
    click(window(), item("channelSegment_serial"));
    setModel("connection.selectedSerialPort", QString::fromStdString(terminal.path()));
    QString hex;
    // 262,144 bytes of 0x55, each written as three characters. That is far more than the terminal
    // holds, so the writer blocks and busy lasts long enough to inspect.
    for (int i = 0; i < 256 * 1024; ++i) {
        hex += QStringLiteral("55 ");
    }
    setModel("form.hexInput", hex);
    click(window(), item("sendButton"));
    // Waits for busy to be set; the send is checked only while it runs.
    ASSERT_TRUE(waitUntil([this] { return model("progress.busy").toBool(); }))
        << log().toStdString();

    // While busy, a control is enabled exactly when it is in alwaysEnabledNames, neither more nor
    // fewer.
    for (const auto& [name, enabled] : enabledStates()) {
        EXPECT_EQ(enabled, alwaysEnabledNames.contains(name)) << "busy: " << name.toStdString();
    }
    EXPECT_TRUE(shown("sendProgress"));

    std::size_t received = 0;
    // Each poll reads the terminal, which frees room for the blocked writer. Without the draining
    // the send would never finish.
    ASSERT_TRUE(waitUntil([&] {
        received += terminal.drain();
        return !model("progress.busy").toBool();
    }));
    // Catches the bytes written after the last poll but before busy cleared.
    received += terminal.drain();
    // Every one of the 262,144 bytes reached the terminal.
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
    // QFontInfo reports the font actually resolved, not just the one requested.
    EXPECT_TRUE(QFontInfo(logText->property("font").value<QFont>()).fixedPitch());
    EXPECT_GE(item("logFrame")->height(), 130);

    // Sixty lines are enough to overflow the log view. The ASSERT below makes sure of that,
    // because otherwise contentY would stay 0 anyway.
    for (int i = 0; i < 60; ++i) {
        model_->appendLog(QStringLiteral("line %1").arg(i));
    }
    QCoreApplication::processEvents();
    ASSERT_GT(logView->property("contentHeight").toReal(), logView->height());
    // Stands for the user scrolling the log to its top.
    logView->setProperty("contentY", 0);
    model_->appendLog("one more");
    QCoreApplication::processEvents();
    // A new line must not pull the view back down once the user has scrolled away.
    EXPECT_EQ(logView->property("contentY").toReal(), 0);
}

TEST_F(WindowView, TheClearButtonEmptiesTheLog) {
    // The log is known not to be empty, so the clear has something to remove.
    ASSERT_FALSE(log().isEmpty()); // the refresh at start wrote a line
    click(window(), item("clearLogButton"));
    // Both the model's text and the displayed text end up empty.
    EXPECT_EQ(log(), "");
    EXPECT_EQ(text("logText"), "");
}

TEST_F(WindowView, TheNetworkSegmentPrintsToTheHostTypedAndAsksItsStatus) {
    // A test printer listening on the loopback address; the responder answers status requests with
    // the bytes given.
    TcpTestPrinter printer("127.0.0.1");
    printer.responder().setReplies({{0x12, 0x12, 0x12, 0x1E}});
    EXPECT_FALSE(shown("networkHostField"));
    click(window(), item("channelSegment_network"));
    // Kind 3 is the kind the network segment selects.
    EXPECT_EQ(model("connection.kind").toInt(), 3);
    EXPECT_EQ(text("channelSegment_network").toStdString(), "网络打印机");
    EXPECT_TRUE(shown("networkHostField"));
    EXPECT_FALSE(shown("printerPicker"));
    EXPECT_EQ(item("networkHostField")->property("placeholderText").toString().toStdString(),
              "IP 地址或主机名[:端口]");

    // Typed into the field as a user does.
    click(window(), item("networkHostField"));
    // Each character is typed as its own key click, as a user would type it.
    for (const char character : printer.hostOption()) {
        QTest::keyClick(window(), character);
    }
    // Return commits the host. Only then is the model checked.
    QTest::keyClick(window(), Qt::Key_Return); // a host counts once it is typed out
    EXPECT_EQ(model("connection.networkHost").toString().toStdString(), printer.hostOption());

    // The self test opens the network channel itself, as printing on CUPS does.
    click(window(), item("print_selfTest"));
    ASSERT_TRUE(waitUntil([this] {
        return !model("progress.busy").toBool() && log().contains("发送");
    })) << log().toStdString();
    EXPECT_EQ(text("statusText").toStdString(), "已连接");

    click(window(), item("printerStatusButton"));
    // The log shows the decoded status with the raw reply bytes in hex.
    EXPECT_TRUE(waitUntil([this] { return log().contains("打印机状态：纸将尽（12 12 12 1E）"); }))
        << log().toStdString();
    // Closing the connection ends the job on the printer's side, so waitForJob can return what it
    // received.
    click(window(), item("connectButton")); // disconnects: the job ends
    const std::optional<Bytes> job = printer.waitForJob();
    ASSERT_TRUE(job);
    // The self-test command, then two rounds of the four status requests that agree.
    const Bytes round{0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x03, 0x10, 0x04, 0x04};
    // Builds the expected job: the two-byte command, then the request round twice.
    Bytes expected{0x12, 0x54};
    expected.insert(expected.end(), round.begin(), round.end());
    expected.insert(expected.end(), round.begin(), round.end());
    EXPECT_EQ(*job, expected);
}

} // namespace

namespace {

/// A turn of the mouse wheel at the centre of an item, in notches (down is positive); the
/// pointer follows the item as the page moves under it.
void turnWheel(QQuickWindow* window, QQuickItem* item, int notches) {
    // One wheel event per notch.
    for (int i = 0; i < std::abs(notches); ++i) {
        // The centre is mapped again for each notch, because the page may have scrolled the item
        // under the pointer.
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // 120 is one notch of angleDelta. A negative y scrolls down, so a positive notch count
        // sends -120.
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(),
                          QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // Delivered straight to the window, then the queued work is processed, so the next notch
        // sees the scrolled position.
        QGuiApplication::sendEvent(window, &event);
        QCoreApplication::processEvents();
    }
}

// Reads a Flickable's scroll offset.
qreal contentY(QQuickItem* flickable) {
    return flickable->property("contentY").toReal();
}

// What happened last is at the top of the window, whatever the scrolling: the log's last line
// with its time, green for a success, red for a failure. It used to be only in the log, some
// 1,400 px down the column.
TEST_F(WindowView, TheResultLineSaysWhatHappenedLastWithoutScrolling) {
    QQuickItem* result = item("resultLine");
    // At start the last log line is the device-list refresh, shown here in Chinese.
    EXPECT_EQ(text("resultLine"), "设备列表已刷新");
    // The time shown is the time of the log's last entry.
    EXPECT_EQ(text("resultTime"), model_->log().lastTime());
    const QColor success = result->property("color").value<QColor>();
    EXPECT_GT(success.green(), success.red());

    // "12 5" has a one-digit token, so the send fails. It is checked without waiting, which means
    // the failure is reported as soon as the button is clicked.
    setModel("form.hexInput", "12 5");
    click(window(), item("sendButton"));
    EXPECT_TRUE(text("resultLine").startsWith("错误：")) << text("resultLine").toStdString();
    const QColor failure = result->property("color").value<QColor>();
    EXPECT_GT(failure.red(), failure.green());

    // Scrolled to the log at the bottom, the line has not moved.
    const QPointF before = result->mapToScene(QPointF(0, 0));
    // Scrolls the column to its bottom, where the log is.
    scrollIntoView(window(), item("clearLogButton"));
    // The line keeps its scene position, so it is not part of the scrolled column.
    EXPECT_EQ(result->mapToScene(QPointF(0, 0)), before);
    // The line lies within the top 60 px of the window.
    EXPECT_LT(before.y() + result->height(), 60);
}

// The wheel over the editor, the preview or the log scrolls the page unless that view can still
// scroll that way. 80 notches over the editor once moved the page 0 px.
TEST_F(WindowView, TheWheelScrollsThePageUnlessTheViewUnderItCanStillScroll) {
    // The Flickable inside the page's scroll view, whose contentY the page scrolls by.
    auto* page = item("scrollView")->property("contentItem").value<QQuickItem*>();
    auto* editorView =
        item("textEditorFrame")->property("contentItem").value<QQuickItem*>(); // two lines: fits
    // Three notches over an editor that cannot scroll must move the page. Three back must return
    // it exactly to where it was.
    const qreal pageBefore = contentY(page);
    turnWheel(window(), item("textEditor"), 3);
    EXPECT_GT(contentY(page), pageBefore) << "the editor had nothing to scroll";
    EXPECT_EQ(contentY(editorView), 0);
    turnWheel(window(), item("textEditor"), -3);
    EXPECT_EQ(contentY(page), pageBefore);

    // A log longer than its view scrolls first, then hands the wheel to the page.
    for (int i = 0; i < 60; ++i) {
        // Fills the log past its view, so it has room to scroll.
        model_->appendLog(QStringLiteral("line %1").arg(i));
    }
    QQuickItem* log = item("logView");
    // Brings the log into view so the wheel events land on it.
    scrollIntoView(window(), item("logFrame"));
    ASSERT_GT(log->property("contentHeight").toReal(), log->height());
    const qreal pageAtLog = contentY(page);
    // Two notches scroll the log itself; the page must stay put.
    turnWheel(window(), log, 2);
    EXPECT_GT(contentY(log), 0);
    EXPECT_EQ(contentY(page), pageAtLog) << "the log could still scroll";
    turnWheel(window(), log, 200);
    // Two hundred notches stop at the log's end, contentHeight minus height, without overshooting.
    EXPECT_EQ(contentY(log), log->property("contentHeight").toReal() - log->height());
    turnWheel(window(), log, -200);
    EXPECT_EQ(contentY(log), 0);
    // Once the log is at its top, further upward notches go to the page.
    EXPECT_LT(contentY(page), pageAtLog) << "at the log's top the page took the wheel";
}

// The same stalled serial send as above, this time cancelled.
TEST_F(WindowView, CancelStopsAJobThePrinterDoesNotTakeAndTheChannelStays) {
    // A serial line nobody reads: the job stalls once the terminal's buffer is full.
    PseudoTerminal terminal;
    click(window(), item("channelSegment_serial"));
    setModel("connection.selectedSerialPort", QString::fromStdString(terminal.path()));
    QString hex;
    for (int i = 0; i < 256 * 1024; ++i) {
        hex += QStringLiteral("55 ");
    }
    setModel("form.hexInput", hex);
    click(window(), item("sendButton"));
    // Waits until some bytes have been taken, so the progress text has a count to show.
    ASSERT_TRUE(waitUntil([this] { return model("progress.taken").toLongLong() > 0; }))
        << log().toStdString();
    EXPECT_TRUE(shown("cancelButton"));
    // The progress text ends with a full-width parenthesis and contains a size in KB.
    EXPECT_TRUE(text("sendProgressText").endsWith("）")) << text("sendProgressText").toStdString();
    EXPECT_TRUE(text("sendProgressText").contains(" KB")) << text("sendProgressText").toStdString();

    click(window(), item("cancelButton"));
    // The 5 s limit shows that cancelling ends a send even while the writer is blocked.
    ASSERT_TRUE(waitUntil([this] { return !model("progress.busy").toBool(); }, 5s));
    // The result line states how much the printer had received.
    EXPECT_TRUE(text("resultLine").startsWith("已取消：打印机已接收 "))
        << text("resultLine").toStdString();
    EXPECT_TRUE(model("connection.isConnected").toBool());
    EXPECT_FALSE(shown("cancelButton"));
    // Empties the terminal, so the next small send is not held up behind bytes left from the
    // cancelled job.
    terminal.drain();

    // The channel is still there for the next job.
    setModel("form.hexInput", "1B 40");
    // Two bytes go through the same channel. The result line gives the count and the hex.
    click(window(), item("sendButton"));
    ASSERT_TRUE(waitUntil([this] { return text("resultLine") == "发送 2 字节：1B 40"; }))
        << text("resultLine").toStdString();
}

TEST_F(WindowView, ChoosingAnotherQueueClosesTheChannelAndSaysSo) {
    // The rig gets a second queue; only a refresh lists it.
    rig_.addQueue("Label");
    click(window(), item("refreshButton"));
    // The list must hold both queues before one is picked by index.
    ASSERT_TRUE(waitUntil([this] { return model("connection.printers").toList().size() == 2; }));
    click(window(), item("connectButton"));
    ASSERT_TRUE(waitUntil([this] { return model("connection.isConnected").toBool(); }));
    auto* picker = item("printerPicker");
    const int label = 0; // "Label" sorts before "Receipt（默认）"
    picker->setProperty("currentIndex", label);
    // Invoked by hand, as in the language test, to stand for the user's pick.
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, label));
    EXPECT_EQ(model("connection.selectedPrinter"), "Label");
    // Picking another queue closes the open channel to the previous one.
    EXPECT_FALSE(model("connection.isConnected").toBool());
    EXPECT_EQ(text("statusText").toStdString(), "未连接");
    // The result line names the channel that was closed.
    EXPECT_EQ(text("resultLine").toStdString(), "已断开：CUPS：Receipt");
}

TEST_F(WindowView, TheChannelButtonsLabelsKeepAMarginToTheirEdges) {
    for (const char* name : {"channelSegment_serial", "channelSegment_usb", "channelSegment_cups",
                             "channelSegment_network"}) {
        QQuickItem* button = item(name);
        auto* label = button->property("contentItem").value<QQuickItem*>();
        // The label's left edge in the button's own coordinates.
        const QPointF left = label->mapToItem(button, QPointF(0, 0));
        EXPECT_GE(left.x(), 10) << name;
        // The right margin is the button width less the label's left edge and natural width. For
        // example, 120 − 12 − 90 = 18, which is at least 10.
        EXPECT_GE(button->width() - left.x() - label->implicitWidth(), 10) << name;
    }
}

class EnglishWindow : public ShownWindowTest {
protected:
    void SetUp() override {
        // Preferred language en-GB, with no stored choice, so the model starts in English.
        ASSERT_NO_FATAL_FAILURE(show({"en-GB"}));
        // Reads the selected printer through the model's typed API instead of the property path.
        ASSERT_TRUE(
            waitUntil([this] { return model_->connection().selectedPrinter() == "Receipt"; }));
    }
};

// Every failure the window shows is in its language; "Error: 打印机在 1 秒内没有回复..." was.
TEST_F(EnglishWindow, FailuresAreWordedInEnglish) {
    // Also covers the CJK punctuation block and the full-width forms, so a stray "：" or "（" counts
    // as Chinese too.
    const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    // Counts newlines before running the action, then waits for at least one more. It returns the
    // message of the latest log entry, which relies on each entry ending in a newline.
    const auto failWith = [this](const std::function<void()>& act) {
        const int before = model_->log().text().count(u'\n');
        act();
        EXPECT_TRUE(waitUntil([&] { return model_->log().text().count(u'\n') > before; }));
        return model_->log().lastMessage();
    };
    // Five different failures: a port that does not exist, malformed hex, a density of "49", a
    // speed of "fast" and a host with an unclosed bracket.
    const QStringList lines = {
        failWith([this] {
            model_->connection().setKind(Connection::TransportKind::Serial);
            model_->connection().setSelectedSerialPort("/dev/no-such-port");
            model_->connection().connect();
        }),
        failWith([this] {
            model_->form().setHexInput("1B 4");
            model_->trigger("send");
        }),
        failWith([this] {
            model_->form().setDensity("49");
            model_->trigger("setDensity");
        }),
        failWith([this] {
            model_->form().setSpeed("fast");
            model_->trigger("setSpeed");
        }),
        failWith([this] {
            model_->connection().setKind(Connection::TransportKind::Network);
            model_->connection().setNetworkHost("[::1");
            model_->connection().connect();
        }),
    };
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith("Error: ")) << line.toStdString();
        EXPECT_FALSE(line.contains(chinese)) << line.toStdString();
    }
    // The first message ends with the system's text for a missing file.
    EXPECT_EQ(lines[0],
              "Error: Cannot open the serial port /dev/no-such-port: No such file or directory");
}

// With a scheduler that never answers, the window shows at once and says it is refreshing; it
// once stayed black for a minute.
TEST(WindowStart, ASchedulerThatNeverAnswersDoesNotKeepTheWindowFromShowing) {
    // Makes sure the application object exists; this test does not use the fixture.
    testApplication();
    // A scheduler that never answers. The unique_ptr lets the test end it after the window is
    // gone.
    auto scheduler = std::make_unique<SilentScheduler>();
    const SchedulerAddress address(scheduler->path());
    {
        // The braces destroy the window and the model before the scheduler is reset below.
        AppEnvironment environment;
        environment.settings = std::make_shared<MemorySettings>();
        AppModel model(std::move(environment));
        MainWindow window(&model);
        bool drawn = false;
        // frameSwapped fires once a frame has been drawn, which shows the window is not stuck
        // behind the listing.
        QObject::connect(window.window(), &QQuickWindow::frameSwapped, [&] { drawn = true; });
        window.bringToFront();
        ASSERT_TRUE(waitUntil([&] { return drawn; }, 10s));
        // The listing is still running after the first frame.
        EXPECT_TRUE(model.connection().refreshing());
        QQuickItem* state = findItem(window.window(), QStringLiteral("refreshState"));
        ASSERT_NE(state, nullptr);
        EXPECT_TRUE(state->isVisible());
        // The buttons answer meanwhile: a job waits for the lists and can be cancelled.
        click(window.window(), findItem(window.window(), QStringLiteral("print_textOnly")));
        EXPECT_TRUE(model.progress().busy());
        QQuickItem* cancel = findItem(window.window(), QStringLiteral("cancelButton"));
        ASSERT_TRUE(waitUntil([&] { return cancel->isVisible(); }));
        click(window.window(), cancel);
        // Cancelling ends the job with no wait. It is logged as a note, not a failure, and the
        // listing keeps running.
        EXPECT_FALSE(model.progress().busy());
        EXPECT_EQ(model.log().lastOutcome(), RunLog::Outcome::Note);
        EXPECT_TRUE(model.connection().refreshing());
    }
    // The listing outlives the window until the scheduler is gone.
    scheduler.reset();
    // DeferredDelete events are delivered on each poll, so objects released with deleteLater are
    // destroyed. The wait ends when no work thread is left.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return workThreadCount() == 0;
    }));
}

TEST(ImageDialog, OpensInThePicturesFolderOrElseAtHome) {
    TemporaryDirectory home;
    // HOME and XDG_CONFIG_HOME are saved so they can be restored at the end.
    const QByteArray before = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    qunsetenv("XDG_CONFIG_HOME");
    // Without a Pictures folder the start folder is the home directory.
    EXPECT_EQ(imageStartFolder(), QString::fromStdString(home.path().string()));
    std::filesystem::create_directories(home.path() / "Pictures");
    // Once the folder exists, it is chosen.
    EXPECT_EQ(imageStartFolder(), QString::fromStdString((home.path() / "Pictures").string()));
    // Restores the environment for the tests that run after this one.
    qputenv("HOME", before);
    qputenv("XDG_CONFIG_HOME", config);
}

} // namespace
