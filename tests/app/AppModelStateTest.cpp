// The application model's state: language choice, device refresh and selection repair,
// connecting per channel kind, the log and its result line, and replies a channel reads on its
// own.

#include "CupsRig.h"
#include "ErrorOf.h"
#include "ModelTestSupport.h"
#include "RunLog.h"
#include "SerialPortTransport.h"
#include "SilentScheduler.h"

#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <termios.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Language

TEST(AppModelLanguage, StoredChoiceIsReadAndNothingIsWrittenAtCreation) {
    // Each row pairs what is stored under "appLanguage" (nullopt means nothing is stored at all)
    // with the choice the model should report after it is created.
    struct Case {
        std::optional<QString> stored;
        AppLanguage expected;
    };
    // Only the exact spellings "zh-Hans" and "en" pick a language; "fr" and the upper-case
    // "ZH-HANS" fall back to the system choice, so the match is exact and case-sensitive.
    const Case cases[] = {
        {std::nullopt, AppLanguage::system},        {QString("system"), AppLanguage::system},
        {QString("zh-Hans"), AppLanguage::chinese}, {QString("en"), AppLanguage::english},
        {QString("fr"), AppLanguage::system},       {QString(""), AppLanguage::system},
        {QString("ZH-HANS"), AppLanguage::system},
    };
    for (const Case& c : cases) {
        // A fresh rig per row keeps the stored value and the settings write count from leaking
        // between rows.
        ModelRig rig;
        if (c.stored) {
            rig.settings->values["appLanguage"] = *c.stored;
        }
        AppModel model(rig.environment());
        EXPECT_EQ(model.language().choice(), c.expected) << utf8(c.stored.value_or("(none)"));
        // Creating the model only reads the setting; writing back even the value just read would
        // make this count non-zero.
        EXPECT_EQ(rig.settings->writes, 0);
    }
}

// With the system choice, the preferred languages are read again at each lookup rather than once
// when the model is created.
TEST(AppModelLanguage, SystemChoiceFollowsThePreferredLanguagesAtEveryLookup) {
    ModelRig rig;
    // A Traditional Chinese region tag still resolves to Chinese texts, as the next expectation
    // shows.
    rig.preferredLanguages = {"zh-Hant-TW", "en"};
    AppModel model(rig.environment());
    EXPECT_EQ(model.language().texts().value("refresh").toString(), QString("刷新设备"));
    // L10n::current() is process-wide, so resolving the model's language also sets the language
    // used by code outside the model.
    EXPECT_EQ(L10n::current(), ResolvedLanguage::chinese);
    // The rig's list is changed after construction, so the next lookup returning English proves
    // nothing was cached.
    rig.preferredLanguages = {"ja-JP"};
    EXPECT_EQ(model.language().texts().value("refresh").toString(), QString("Refresh"));
    rig.preferredLanguages = {};
    // An empty preference list resolves to English.
    EXPECT_EQ(model.language().resolved(), ResolvedLanguage::english);
}

// Setting the choice by its picker value stores that exact string, relabels the texts and the
// channel kind names, and is read back by a new model built on the same settings.
TEST(AppModelLanguage, ChoosingStoresTheRawValueRelabelsAndSurvivesARestart) {
    ModelRig rig;
    {
        AppModel model(rig.environment());
        // Spies count exactly one change signal from the language and one from the connection's
        // kind names per accepted choice.
        QSignalSpy language(&model.language(), &InterfaceLanguage::changed);
        QSignalSpy kinds(&model.connection(), &Connection::kindNamesChanged);
        model.language().setChoiceValue("zh-Hans");
        EXPECT_EQ(rig.settings->values["appLanguage"].toString(), QString("zh-Hans"));
        EXPECT_EQ(model.language().choiceValue(), QString("zh-Hans"));
        EXPECT_EQ(language.count(), 1);
        EXPECT_EQ(kinds.count(), 1);
        EXPECT_EQ(model.language().texts().value("hexPlaceholder").toString(),
                  QString("例如：1B 40 0A"));
        EXPECT_EQ(model.connection().kinds().at(0).toMap().value("name").toString(),
                  QString("串口"));
        // Error descriptions follow the same process-wide language, so a PrinterError built here
        // speaks Chinese without reference to the model.
        EXPECT_EQ(PrinterError::notConnected().errorDescription(), "打印通道尚未连接");

        model.language().setChoiceValue("klingon"); // not a picker row: nothing changes
        EXPECT_EQ(model.language().choice(), AppLanguage::chinese);
        // The rejected "klingon" value caused no second write; the single write is the "zh-Hans"
        // choice.
        EXPECT_EQ(rig.settings->writes, 1);
    }
    // The same rig's settings carry the stored choice into this second model, standing in for the
    // next start.
    AppModel restarted(rig.environment());
    EXPECT_EQ(restarted.language().choice(), AppLanguage::chinese);
    EXPECT_EQ(restarted.language().texts().value("connect").toString(), QString("连接"));
    // Switching back to English also returns the process-wide error text to English, as the last
    // expectation checks.
    restarted.language().setChoice(AppLanguage::english);
    EXPECT_EQ(PrinterError::notConnected().errorDescription(), "Printer channel not connected");
}

TEST(AppModelLanguage, PublishedListsAndTexts) {
    ModelRig rig;
    AppModel model(rig.environment());
    const QVariantList languages = model.language().choices();
    // The picker offers exactly three rows: system, Chinese and English, in that order.
    ASSERT_EQ(languages.size(), 3);
    EXPECT_EQ(languages[0].toMap().value("value").toString(), QString("system"));
    EXPECT_EQ(languages[0].toMap().value("label").toString(), QString("跟随系统 / Follow System"));
    EXPECT_EQ(languages[1].toMap().value("value").toString(), QString("zh-Hans"));
    EXPECT_EQ(languages[2].toMap().value("label").toString(), QString("English"));

    const QVariantList kinds = model.connection().kinds();
    // Row i of the kinds list must hold the Kind whose enum value is i, so the list order follows
    // the enum order 0 to 3.
    ASSERT_EQ(kinds.size(), 4);
    const char* names[] = {"Serial Port", "USB", "CUPS Raw Print", "Network Printer"};
    for (int i = 0; i < 4; ++i) {
        const auto kind = static_cast<Kind>(i);
        EXPECT_EQ(kinds[i].toMap().value("kind").value<Kind>(), kind);
        EXPECT_EQ(kinds[i].toMap().value("name").toString(), QString(names[i]));
        EXPECT_EQ(model.connection().kindName(kind), QString(names[i]));
    }

    const QVariantMap texts = model.language().texts();
    // The texts map holds exactly one entry per localization key, no more and no fewer.
    EXPECT_EQ(texts.size(), l10nKeyCount);
    EXPECT_EQ(texts.value("hostPlaceholder").toString(), QString("IP address or host name[:port]"));
    EXPECT_EQ(texts.value("image").toString(), QString("Image\u2026"));
    EXPECT_EQ(texts.value("runLog").toString(), QString("Log"));
    const QVariantList dithers = model.form().ditherMethods();
    // Each dither row pairs a stored value with the label the picker shows.
    ASSERT_EQ(dithers.size(), 3);
    const char* ditherRows[][2] = {{"threshold", "Threshold (crisp black and white)"},
                                   {"floyd-steinberg", "Floyd-Steinberg error diffusion"},
                                   {"atkinson", "Atkinson dithering"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dithers[i].toMap().value("value").toString(), QString(ditherRows[i][0]));
        EXPECT_EQ(dithers[i].toMap().value("label").toString(), QString(ditherRows[i][1]));
    }
    // The two action lists hold 13 and 15 keys; the loop below requires each of those 28 keys to
    // have a text.
    EXPECT_EQ(model.form().printActions().size(), 13);
    EXPECT_EQ(model.form().settingsActions().size(), 15);
    for (const QString& key : model.form().printActions() + model.form().settingsActions()) {
        EXPECT_TRUE(texts.contains(key)) << utf8(key);
    }
}

// With nothing stored, the model starts on CUPS with the form's default values, an empty log, no
// channel open, no work running and empty device lists.
TEST(AppModelFields, InitialValues) {
    ModelRig rig;
    AppModel model(rig.environment());
    EXPECT_EQ(model.connection().kind(), Kind::CUPS);
    EXPECT_EQ(model.connection().baudRate(), QString("115200"));
    EXPECT_EQ(model.form().density(), QString("1100"));
    EXPECT_EQ(model.form().speed(), QString("450"));
    EXPECT_EQ(model.form().printerName(), QString("QZ-802"));
    EXPECT_EQ(model.form().text(), QString("QZ Printer macOS\n中文打印测试"));
    EXPECT_EQ(model.form().hexInput(), QString("12 54"));
    EXPECT_EQ(model.log().text(), QString());
    // None means no line has been logged yet, which is different from Note.
    EXPECT_EQ(model.log().lastOutcome(), RunLog::Outcome::None);
    EXPECT_FALSE(model.connection().isConnected());
    EXPECT_FALSE(model.progress().busy());
    EXPECT_TRUE(model.connection().serialPorts().isEmpty());
    EXPECT_TRUE(model.connection().printers().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The log and its result line

TEST(AppModelLog, LinesCarryTheTimeAndEndInALineFeed) {
    // Every line shows 14:05:09, the fixed time the rig supplies, and ends in a line feed.
    ModelRig rig;
    AppModel model(rig.environment());
    QSignalSpy changed(&model.log(), &RunLog::textChanged);
    model.appendLog("one");
    // report() writes "Error: " followed by the error's message.
    model.report(PrinterError::invalidArgument("bad"));
    EXPECT_EQ(model.log().text(), QString("[14:05:09] one\n[14:05:09] Error: bad\n"));
    // One textChanged per appended line.
    EXPECT_EQ(changed.count(), 2);
    // After clearing, the next line starts the text afresh, with nothing left over.
    model.log().clear();
    model.appendLog("again");
    EXPECT_EQ(model.log().text(), QString("[14:05:09] again\n"));
}

TEST(AppModelLog, TheResultLineIsTheLastLineWithItsTimeAndOutcome) {
    ModelRig rig;
    AppModel model(rig.environment());
    QSignalSpy changed(&model.log(), &RunLog::lastLineChanged);
    model.appendLog("Sent 3 bytes: 01 02 03", RunLog::Outcome::Success);
    EXPECT_EQ(model.log().lastMessage(), QString("Sent 3 bytes: 01 02 03"));
    // The expected stamp is built with the same formatter and the default locale, so this check
    // holds whatever the machine's region is.
    EXPECT_EQ(model.log().lastTime(), RunLog::timeStamp(QTime(14, 5, 9), QLocale()));
    EXPECT_EQ(model.log().lastOutcome(), RunLog::Outcome::Success);
    model.report(PrinterError::writeFailed("broken"));
    EXPECT_EQ(model.log().lastMessage(), QString("Error: broken"));
    // report() marks the result line as a failure, an explicit outcome passed to appendLog is
    // kept, and a plain appendLog is a note.
    EXPECT_EQ(model.log().lastOutcome(), RunLog::Outcome::Failure);
    model.appendLog("Received: 12");
    EXPECT_EQ(model.log().lastOutcome(), RunLog::Outcome::Note);
    // One lastLineChanged per line appended; the clear below is not counted here.
    EXPECT_EQ(changed.count(), 3);
    // Clearing the log empties it; the result line still says what happened last.
    model.log().clear();
    EXPECT_EQ(model.log().text(), QString());
    EXPECT_EQ(model.log().lastMessage(), QString("Received: 12"));
}

// timeStamp formats the time of day in the given locale's style and always keeps the seconds.
TEST(AppModelLog, TimeStampIsTheRegionsTimeOfDayWithSeconds) {
    const QTime time(14, 5, 9);
    // The US English form is 12-hour, so 14:05:09 becomes 2:05:09 with PM; only its start and end
    // are compared, so whatever separates the seconds from PM does not matter.
    EXPECT_TRUE(RunLog::timeStamp(time, QLocale("en_US")).startsWith("2:05:09"));
    EXPECT_TRUE(RunLog::timeStamp(time, QLocale("en_US")).endsWith("PM"));
    EXPECT_EQ(RunLog::timeStamp(time, QLocale("de_DE")), QString("14:05:09"));
    EXPECT_EQ(RunLog::timeStamp(time, QLocale("zh_CN")), QString("14:05:09"));
    // The C locale gives the plain 24-hour form.
    EXPECT_EQ(RunLog::timeStamp(time, QLocale::c()), QString("14:05:09"));
}

// An error line is written in the language current when it is logged; earlier lines are not
// translated again.
TEST(AppModelLog, ErrorLinesAreWrittenInTheLanguageOfTheMoment) {
    ModelRig rig;
    AppModel model(rig.environment());
    // With no CUPS queue chosen, each connect fails with the selection error, first in English and
    // then in Chinese.
    connectAndWait(model); // CUPS with no queue selected
    model.language().setChoice(AppLanguage::chinese);
    connectAndWait(model);
    EXPECT_EQ(logMessages(model),
              QStringList({"Error: Please select a CUPS printer", "错误：请选择 CUPS 打印机"}));
}

// ---------------------------------------------------------------------------------------------
// Refresh

class AppModelRefresh : public ::testing::Test {
protected:
    // One CupsRig serves every test in this suite: queue A is enabled, queue B is disabled (the
    // false argument) and is the default.
    static void SetUpTestSuite() {
        cups = std::make_unique<CupsRig>();
        cups->addQueue("A");
        cups->addQueue("B", false);
        cups->setDefault("B");
    }
    // Releasing the shared rig after the last test in the suite removes its queues.
    static void TearDownTestSuite() { cups.reset(); }

    static std::unique_ptr<CupsRig> cups;
    ModelRig rig;
};

// A static data member needs this one definition outside the class.
std::unique_ptr<CupsRig> AppModelRefresh::cups;

// A refresh fills the serial, USB and printer lists, picks the first port and device, and picks
// the default queue when no queue is chosen.
TEST_F(AppModelRefresh, FillsTheListsAndPicksTheDefaultQueue) {
    rig.serialPorts = {"/dev/ttyS0", "/dev/ttyUSB0"};
    rig.bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14));
    // A HID interface with the same vendor, product and location as a bulk device is the same
    // printer and adds no second row, which is why two rows remain.
    rig.bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x14));     // the same printer
    // The empty name makes the display name fall back to "USB device".
    rig.bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x15, "")); // differs in location
    AppModel model(rig.environmentWithScheduler());
    refreshAndWait(model);
    const Connection& connection = model.connection();

    EXPECT_EQ(connection.serialPorts(), QStringList({"/dev/ttyS0", "/dev/ttyUSB0"}));
    EXPECT_EQ(connection.selectedSerialPort(), QString("/dev/ttyS0"));
    const QVariantList devices = connection.usbDevices();
    ASSERT_EQ(devices.size(), 2);
    // The id is vendor and product in four hex digits each, then the location in eight, so
    // location 0x14 gives "00000014".
    EXPECT_EQ(devices[0].toMap().value("id").toString(), QString("0485:5741:00000014"));
    EXPECT_EQ(devices[0].toMap().value("displayName").toString(),
              QString("Thermal Printer (0485:5741) [Bulk]"));
    EXPECT_EQ(devices[1].toMap().value("displayName").toString(),
              QString("USB device (0485:5741) [Bulk]"));
    EXPECT_EQ(connection.selectedUSBDevice(), QString("0485:5741:00000014"));

    const QVariantList printers = connection.printers();
    ASSERT_EQ(printers.size(), 2);
    EXPECT_EQ(printers[0].toMap().value("label").toString(), QString("A"));
    EXPECT_EQ(printers[1].toMap().value("name").toString(), QString("B"));
    EXPECT_TRUE(printers[1].toMap().value("isDefault").toBool());
    EXPECT_FALSE(printers[1].toMap().value("isEnabled").toBool());
    // The default and disabled marks are appended to the queue name in that order.
    EXPECT_EQ(printers[1].toMap().value("label").toString(), QString("B（默认）（已停用）"));
    // The default queue is chosen even though it is disabled.
    EXPECT_EQ(connection.selectedPrinter(), QString("B"));
    EXPECT_EQ(logMessages(model), QStringList({"Device list refreshed"}));
    EXPECT_EQ(model.log().lastOutcome(), RunLog::Outcome::Success);
}

// A click in the window's first moments, while the lists are still being read, acts on what
// the reading finds; it once failed with "select a printer" because the lists were still empty.
TEST(AppModelFirstListing, AJobAskedForWhileTheListsAreReadWaitsForThem) {
    // A job asked for while the first listing is still running waits for it and then uses the
    // queue that listing finds.
    CupsRig cups;
    cups.addQueue("Early");
    cups.setDefault("Early");
    ModelRig rig;
    AppModel model(rig.environmentWithScheduler());
    // refresh() only starts the listing; it returns before the lists are filled.
    model.connection().refresh();
    model.form().setHexInput("41 42");
    // The send is asked for while the printer list is still empty.
    model.trigger("send");
    model.waitUntilIdle();
    EXPECT_EQ(cups.waitForOutput("Early"), (Bytes{0x41, 0x42}));
    // The order of lines shows the send waited for the listing, then connected to the default
    // queue it found, then sent.
    EXPECT_EQ(logMessages(model), QStringList({"Device list refreshed", "Connected: CUPS: Early",
                                               "Sent 2 bytes: 41 42"}));
}

// A refresh keeps each selection that is still listed and repairs the ones that are not.
TEST_F(AppModelRefresh, SelectionsStillPresentStayOthersAreRepaired) {
    rig.serialPorts = {"/dev/ttyS0", "/dev/ttyS1"};
    rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    rig.bus.add(SimulatedUSBDevice::printer(1, 2, 4));
    AppModel model(rig.environmentWithScheduler());
    Connection& connection = model.connection();
    // Selections made before the first refresh survive it because each is in the new lists.
    connection.setSelectedPrinter("A");
    connection.setSelectedSerialPort("/dev/ttyS1");
    connection.setSelectedUSBDevice("0001:0002:00000004");
    refreshAndWait(model);
    EXPECT_EQ(connection.selectedPrinter(), QString("A"));
    EXPECT_EQ(connection.selectedSerialPort(), QString("/dev/ttyS1"));
    EXPECT_EQ(connection.selectedUSBDevice(), QString("0001:0002:00000004"));

    // None of these three values will be listed after the next refresh.
    connection.setSelectedPrinter("gone");
    connection.setSelectedSerialPort("/dev/gone");
    connection.setSelectedUSBDevice("gone");
    rig.serialPorts.clear();
    refreshAndWait(model);
    // A queue that is gone falls back to the default queue B, a serial port falls back to nothing
    // when no port is listed, and a USB device falls back to the first one listed.
    EXPECT_EQ(connection.selectedPrinter(), QString("B"));
    EXPECT_EQ(connection.selectedSerialPort(), QString());
    EXPECT_EQ(connection.selectedUSBDevice(), QString("0001:0002:00000003"));
}

// A model built without a scheduler cannot start lpstat: the printer list becomes empty while the
// chosen queue is kept, and the serial and USB selections are repaired as usual.
TEST(AppModelRefreshFailing, ListingThatCannotRunEmptiesPrintersLogsOnlyTheErrorRepairsTheRest) {
    ModelRig rig;
    rig.serialPorts = {"/dev/ttyS0"};
    rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel other(rig.environment()); // its lpstat cannot be started
    other.connection().setSelectedPrinter("A");
    refreshAndWait(other);
    EXPECT_TRUE(other.connection().printers().isEmpty());
    EXPECT_EQ(other.connection().selectedPrinter(), QString("A"));
    EXPECT_EQ(other.connection().selectedSerialPort(), QString("/dev/ttyS0"));
    EXPECT_EQ(other.connection().selectedUSBDevice(), QString("0001:0002:00000003"));
    const QStringList lines = logMessages(other);
    // The failed listing writes only its error, not the "Device list refreshed" line.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Error: ")) << utf8(lines[0]);
    EXPECT_EQ(other.log().lastOutcome(), RunLog::Outcome::Failure);
}

// Once the scheduler stops, a refresh empties the printer list, keeps the chosen queue and logs an
// error line after the earlier success line.
TEST(AppModelRefreshStopped, AStoppedSchedulerIsAnErrorLineAndEmptyPrinters) {
    CupsRig cups;
    cups.addQueue("A");
    ModelRig rig;
    AppModel model(rig.environmentWithScheduler());
    refreshAndWait(model);
    ASSERT_EQ(model.connection().printers().size(), 1);
    cups.stop();
    refreshAndWait(model);
    EXPECT_TRUE(model.connection().printers().isEmpty());
    EXPECT_EQ(model.connection().selectedPrinter(), QString("A"));
    const QStringList lines = logMessages(model);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString("Device list refreshed"));
    EXPECT_TRUE(lines[1].startsWith("Error: ")) << utf8(lines[1]);
}

// Refreshing never closes an open channel, even when its device has left the list.
TEST(AppModelRefreshOpenChannel, ARefreshLeavesTheOpenChannelAlone) {
    ModelRig rig;
    auto device = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    connectUSB(model);
    ASSERT_TRUE(model.connection().isConnected());
    // The device disappears from the bus while its channel is still open.
    device->unplug();
    refreshAndWait(model);
    EXPECT_TRUE(model.connection().isConnected());
    EXPECT_TRUE(model.connection().usbDevices().isEmpty());
}

// With a scheduler that never answers, listing its queues waits for lpstat's own time limit;
// the window's thread must not wait with it.
TEST(AppModelRefreshHanging, ASchedulerThatNeverAnswersDoesNotHoldUpTheWindow) {
    auto scheduler = std::make_unique<SilentScheduler>();
    const SchedulerAddress address(scheduler->path());
    {
        ModelRig rig;
        rig.serialPorts = {"/dev/ttyS0"};
        AppModel model(rig.environmentWithScheduler());
        // Counts how often refreshing() changes while the listing hangs.
        QSignalSpy refreshing(&model.connection(), &Connection::refreshingChanged);
        model.connection().refresh();
        // refreshing() turns true as soon as the listing starts and stays true until it finishes.
        EXPECT_TRUE(model.connection().refreshing());
        // A second request while one is running is held for after it, so refreshing() does not
        // change again.
        model.connection().refresh(); // one more, after this one
        // The event loop runs while lpstat waits: a timer fires, a button press is handled.
        bool fired = false;
        QTimer::singleShot(50, [&] { fired = true; });
        // The timer firing shows the window's event loop keeps turning while lpstat waits.
        EXPECT_TRUE(eventually([&] { return fired; }));
        model.appendLog("still here");
        EXPECT_TRUE(model.connection().refreshing());
        // Only the line written here appears: the listing has logged nothing yet.
        EXPECT_EQ(logMessages(model), QStringList({"still here"}));
        // The single change is refreshing() turning true; it never turned false in between.
        EXPECT_EQ(refreshing.count(), 1);
    }
    // The listing outlives the model until lpstat gives up; once the scheduler is gone it ends,
    // and what it held is released on this thread.
    scheduler.reset();
    EXPECT_TRUE(eventually([&] {
        // Objects the listing leaves for deletion are destroyed on this thread, so posted deferred
        // deletes are run until no work thread remains.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return workThreadCount() == 0;
    }));
    // One more pass deletes anything posted after the last check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---------------------------------------------------------------------------------------------
// Connect and disconnect

TEST(AppModelConnect, AFreshModelWithoutAQueueLogsTheCUPSErrorAndStaysDisconnected) {
    // A new model starts on CUPS with no queue chosen, so connecting fails with the CUPS selection
    // error and nothing opens.
    ModelRig rig;
    AppModel model(rig.environment());
    connectAndWait(model);
    EXPECT_FALSE(model.connection().isConnected());
    EXPECT_EQ(model.log().text(), QString("[14:05:09] Error: Please select a CUPS printer\n"));
}

// Connecting to a CUPS queue needs no scheduler: this rig has none, yet the channel opens.
TEST(AppModelConnect, CUPSConnectsWithoutTouchingTheScheduler) {
    ModelRig rig;
    AppModel model(rig.environment());
    model.connection().setSelectedPrinter("Q");
    QSignalSpy state(&model.connection(), &Connection::stateChanged);
    model.connection().connect();
    // connecting() is already true when connect() returns, because the channel opens off the
    // window's thread.
    EXPECT_TRUE(model.connection().connecting()) << "the channel opens off the window's thread";
    model.waitUntilIdle();
    EXPECT_TRUE(model.connection().isConnected());
    EXPECT_FALSE(model.connection().connecting());
    // Two state changes: one when connecting starts and one when it ends connected.
    EXPECT_EQ(state.count(), 2);
    EXPECT_EQ(logMessages(model), QStringList({"Connected: CUPS: Q"}));
}

// Reads the output speed currently set on a terminal, so the tests can tell whether connecting
// changed the port's baud rate; a failed tcgetattr is reported as a test failure.
speed_t outputSpeed(int fd) {
    termios settings{};
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    return ::cfgetospeed(&settings);
}

// The baud text must be digits with at most one leading sign: spaces, an empty string, a decimal
// point, two signs or a number too large for the check are all refused before the port is touched.
TEST(AppModelConnect, SerialBaudTextMustBeAWholeNumber) {
    struct Case {
        const char* baud;
        bool connects;
    };
    const Case cases[] = {
        {"+9600", true},   {"9600", true},
        {" 9600", false},  {"9600 ", false},
        {"96 00", false},  {"", false},
        {"abc", false},    {"9600.0", false},
        {"+-9600", false}, {"99999999999999999999", false},
    };
    for (const Case& c : cases) {
        // Names the baud text in any failure message from this row.
        SCOPED_TRACE(c.baud);
        // A fresh pseudo-terminal per row, so each row starts from the speed the line had when
        // created.
        PseudoTerminal line;
        ModelRig rig;
        AppModel model(rig.environment());
        model.connection().setKind(Kind::Serial);
        model.connection().setSelectedSerialPort(QString::fromStdString(line.path()));
        model.connection().setBaudRate(c.baud);
        // Taken before connecting, to show a refused baud rate leaves the port as it was.
        const speed_t before = outputSpeed(line.slave());
        connectAndWait(model);
        EXPECT_EQ(model.connection().isConnected(), c.connects);
        if (c.connects) {
            // "+9600" and "9600" both set the line to B9600.
            EXPECT_EQ(outputSpeed(line.slave()), speed_t(B9600));
            EXPECT_EQ(logMessages(model),
                      QStringList({"Connected: " + QString::fromStdString(line.path())}));
        } else {
            EXPECT_EQ(outputSpeed(line.slave()), before) << "the port was not touched";
            EXPECT_EQ(logMessages(model),
                      QStringList({"Error: Select a serial port and enter a valid baud rate"}));
        }
    }
}

// "-9600" passes the text check because a leading sign is allowed, and the serial channel then
// refuses it; the logged line is that refusal's own English message.
TEST(AppModelConnect, NegativeBaudPassesTheCheckAndTheChannelRefusesIt) {
    PseudoTerminal line;
    ModelRig rig;
    AppModel model(rig.environment());
    model.connection().setKind(Kind::Serial);
    model.connection().setSelectedSerialPort(QString::fromStdString(line.path()));
    model.connection().setBaudRate("-9600");
    connectAndWait(model);
    EXPECT_FALSE(model.connection().isConnected());
    // Builds the same refusal directly, so the expected text follows whatever message the channel
    // gives.
    const std::optional<PrinterError> refusal =
        errorOf([&] { SerialPortTransport(line.path(), -9600); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(logMessages(model), QStringList({"Error: " + QString::fromStdString(refusal->message(
                                                               ResolvedLanguage::english))}));
}

// An empty port selection gives the same error as a bad baud rate.
TEST(AppModelConnect, SerialWithoutAPortIsTheSelectionError) {
    ModelRig rig;
    AppModel model(rig.environment());
    model.connection().setKind(Kind::Serial);
    connectAndWait(model);
    EXPECT_EQ(logMessages(model),
              QStringList({"Error: Select a serial port and enter a valid baud rate"}));
}

// The selected USB device opens through bulk or HID according to its kind; changing the selection
// closes the open channel, connecting again closes the old channel first, and disconnecting logs
// nothing.
TEST(AppModelConnect, USBOpensTheSelectedDeviceByItsKind) {
    ModelRig rig;
    auto bulk = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    auto hid = rig.bus.add(SimulatedHIDDevice::printer(5, 6, 7));
    AppModel model(rig.environment());
    Connection& connection = model.connection();
    connection.setKind(Kind::USB);
    // Before any refresh no device is listed or selected, so connecting fails.
    connectAndWait(model);
    EXPECT_EQ(logMessages(model), QStringList({"Error: Please select a USB device"}));

    // The refresh selects the bulk device, so the next connect opens it.
    refreshAndWait(model);
    model.log().clear();
    connectAndWait(model);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(bulk->opens(), 1);
    connection.setSelectedUSBDevice("0005:0006:00000007"); // closes the bulk channel
    connectAndWait(model);
    EXPECT_TRUE(connection.isConnected());
    EXPECT_EQ(bulk->closes(), 1);
    EXPECT_EQ(hid->opens(), 1);
    // Connecting to the same HID device again closes and reopens it.
    connectAndWait(model);
    EXPECT_EQ(hid->closes(), 1) << "connect closes the previous channel first";
    // Reconnecting the same device writes no "Disconnected" line; only the change of selection
    // did.
    EXPECT_EQ(logMessages(model), QStringList({"Connected: Thermal Printer (0001:0002) [Bulk]",
                                               "Disconnected: Thermal Printer (0001:0002) [Bulk]",
                                               "Connected: Thermal Printer (0005:0006) [HID]",
                                               "Connected: Thermal Printer (0005:0006) [HID]"}));
    connection.disconnect();
    model.waitUntilIdle();
    EXPECT_FALSE(connection.isConnected());
    // disconnect() closed the HID channel a second time.
    EXPECT_EQ(hid->closes(), 2);
    EXPECT_EQ(logMessages(model).size(), 4) << "disconnect logs nothing";
    connection.disconnect(); // nothing open: nothing happens
    model.waitUntilIdle();
    EXPECT_EQ(logMessages(model).size(), 4);
}

// A connect first closes the open channel, so even a failed open of the new one leaves nothing
// connected.
TEST(AppModelConnect, ReconnectClosesTheOldChannelEvenWhenTheNewOneFails) {
    ModelRig rig;
    auto device = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    connectUSB(model);
    ASSERT_TRUE(model.connection().isConnected());
    model.log().clear();
    // Makes the next open of the device fail with the exclusive-access code.
    device->openStatus = IOReturnCode::exclusiveAccess;
    connectAndWait(model);
    EXPECT_FALSE(model.connection().isConnected());
    EXPECT_EQ(device->closes(), 1);
    const QStringList lines = logMessages(model);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Error: ")) << utf8(lines[0]);
    // The error line ends with the failure code in hex.
    EXPECT_TRUE(lines[0].endsWith("IOReturn=0xE00002C5")) << utf8(lines[0]);
}

// A changed choice of device closes the channel to the old one and says so; the next action
// opens the one chosen. Once printing to the first queue went on after choosing the second.
TEST(AppModelConnect, ChoosingAnotherQueueClosesTheOldChannelAndTheNextJobGoesToTheNewOne) {
    CupsRig cups;
    cups.addQueue("First");
    cups.addQueue("Second");
    ModelRig rig;
    AppModel model(rig.environmentWithScheduler());
    // The first send opens the channel to the queue chosen here.
    model.connection().setSelectedPrinter("First");
    model.form().setHexInput("41 42");
    // triggerAndWait connects on its own before sending, since nothing is open yet.
    triggerAndWait(model, "send");
    ASSERT_TRUE(model.connection().isConnected());
    EXPECT_EQ(cups.waitForOutput("First"), (Bytes{0x41, 0x42}));

    model.log().clear();
    model.connection().setSelectedPrinter("Second");
    // Choosing the second queue closes the open channel at once, before any job is asked for.
    EXPECT_FALSE(model.connection().isConnected());
    triggerAndWait(model, "send");
    EXPECT_EQ(cups.waitForOutput("Second"), (Bytes{0x41, 0x42}));
    EXPECT_EQ(logMessages(model), QStringList({"Disconnected: CUPS: First",
                                               "Connected: CUPS: Second", "Sent 2 bytes: 41 42"}));
    // The first queue received only the job sent before the change.
    EXPECT_EQ(cups.jobCount("First"), 1);
}

// Only a change to the selection that the open channel was opened from closes it; other
// selections, and setting the same value again, leave it open.
TEST(AppModelConnect, OnlyAChangeOfTheOpenChannelsOwnChoiceClosesIt) {
    PseudoTerminal line;
    ModelRig rig;
    AppModel model(rig.environment());
    Connection& connection = model.connection();
    connection.setKind(Kind::Serial);
    connection.setSelectedSerialPort(QString::fromStdString(line.path()));
    connectAndWait(model);
    ASSERT_TRUE(connection.isConnected());
    // The queue is the system print's printer too; choosing it leaves the serial line alone.
    connection.setSelectedPrinter("Q");
    connection.setNetworkHost("printer.local");
    // Setting the port it already has is not a change.
    connection.setSelectedSerialPort(QString::fromStdString(line.path())); // no change
    EXPECT_TRUE(connection.isConnected());
    connection.setSelectedSerialPort("/dev/ttyS9");
    EXPECT_FALSE(connection.isConnected());
    // The disconnect line names the serial path of the channel that was closed.
    EXPECT_EQ(logMessages(model).last(), "Disconnected: " + QString::fromStdString(line.path()));
}

// The channel last connected is kept as its address and chosen again at the next start.
TEST(AppModelConnect, TheConnectedChannelIsKeptAndChosenAgainAtTheNextStart) {
    // A successful connect stores the channel's address under "channelAddress", and the next model
    // reads it back into the kind and selection; a stored value that is not an address is ignored.
    PseudoTerminal line;
    ModelRig rig;
    // Listing the pseudo-terminal's path puts it in the refreshed serial list, so it is the
    // selected port.
    rig.serialPorts = {line.path()};
    rig.bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x01200000));
    {
        AppModel model(rig.environment());
        refreshAndWait(model);
        model.connection().setKind(Kind::Serial);
        model.connection().setBaudRate("9600");
        connectAndWait(model);
        ASSERT_TRUE(model.connection().isConnected());
        // A serial address is "serial:" then the path, with the baud rate as "?baud=".
        EXPECT_EQ(rig.settings->values["channelAddress"].toString(),
                  QString::fromStdString("serial:" + line.path() + "?baud=9600"));
    }
    {
        AppModel again(rig.environment());
        // The stored address sets the kind, the port and the baud rate before any refresh.
        EXPECT_EQ(again.connection().kind(), Kind::Serial);
        EXPECT_EQ(again.connection().selectedSerialPort(), QString::fromStdString(line.path()));
        EXPECT_EQ(again.connection().baudRate(), QString("9600"));
        again.connection().setKind(Kind::USB);
        refreshAndWait(again);
        connectAndWait(again);
        ASSERT_TRUE(again.connection().isConnected());
        EXPECT_EQ(rig.settings->values["channelAddress"].toString(),
                  QString("hid:0485:5741@01200000"));
    }
    AppModel third(rig.environment());
    EXPECT_EQ(third.connection().kind(), Kind::USB);
    // The same HID address gives the device id form, with ":" before the location instead of "@".
    EXPECT_EQ(third.connection().selectedUSBDevice(), QString("0485:5741:01200000"));

    // Whatever is stored that is no address changes nothing.
    rig.settings->values["channelAddress"] = QString("lpt:1");
    // With the unusable address the model keeps its defaults: CUPS and no USB selection.
    AppModel fourth(rig.environment());
    EXPECT_EQ(fourth.connection().kind(), Kind::CUPS);
    EXPECT_EQ(fourth.connection().selectedUSBDevice(), QString());
}

// Changing the kind closes the open channel without logging, emits kindChanged only for a real
// change, and leaves every selection as it was.
TEST(AppModelConnect, ChangingTheKindDisconnectsAndKeepsEverySelection) {
    PseudoTerminal line;
    ModelRig rig;
    AppModel model(rig.environment());
    Connection& connection = model.connection();
    connection.setSelectedPrinter("Q");
    connection.setSelectedSerialPort(QString::fromStdString(line.path()));
    QSignalSpy changed(&connection, &Connection::kindChanged);
    // Setting the same kind twice emits kindChanged once.
    connection.setKind(Kind::Serial);
    connection.setKind(Kind::Serial);
    EXPECT_EQ(changed.count(), 1);
    connectAndWait(model);
    ASSERT_TRUE(connection.isConnected());
    connection.setKind(Kind::USB);
    EXPECT_FALSE(connection.isConnected());
    EXPECT_EQ(connection.selectedPrinter(), QString("Q"));
    EXPECT_EQ(connection.selectedSerialPort(), QString::fromStdString(line.path()));
    model.waitUntilIdle();
    // The only line is the one from connecting.
    EXPECT_EQ(logMessages(model).size(), 1) << "a kind change logs nothing";
}

// ---------------------------------------------------------------------------------------------
// Replies a channel reads on its own

TEST(AppModelReceive, AUSBChunkIsLoggedOnTheModelsThread) {
    // A chunk the USB channel reads on its own is logged as "Received:" with its bytes in hex, on
    // the application's main thread.
    ModelRig rig;
    auto device = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    connectUSB(model);
    model.log().clear();
    QThread* loggedOn = nullptr;
    // A direct connection runs the lambda on whichever thread emits textChanged, so it records
    // where the log line was written.
    QObject::connect(
        &model.log(), &RunLog::textChanged, &model, [&] { loggedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    device->queueInput({0x10, 0x04, 0xAB});
    ASSERT_TRUE(eventually([&] { return !model.log().text().isEmpty(); }));
    EXPECT_EQ(logMessages(model), QStringList({"Received: 10 04 AB"}));
    // The line was written on the main thread even though the channel read it elsewhere.
    EXPECT_EQ(loggedOn, QCoreApplication::instance()->thread());
}

// A HID input report is logged with the same "Received:" form as a bulk chunk.
TEST(AppModelReceive, AHIDInputReportIsLoggedTheSameWay) {
    ModelRig rig;
    auto device = rig.bus.add(SimulatedHIDDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    connectUSB(model);
    ASSERT_TRUE(model.connection().isConnected());
    model.log().clear();
    device->queueInputReport({0x12, 0x34});
    ASSERT_TRUE(eventually([&] { return !model.log().text().isEmpty(); }));
    EXPECT_EQ(logMessages(model), QStringList({"Received: 12 34"}));
}

// A chunk posted to a model that has since been destroyed is dropped, and the channel still
// releases the device.
TEST(AppModelReceive, AChunkArrivingAfterTheModelIsGoneIsDropped) {
    ModelRig rig;
    auto device = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    // Held by pointer so the model can be destroyed while a chunk is still queued for it.
    auto model = std::make_unique<AppModel>(rig.environment());
    connectUSB(*model);
    // The reader takes the chunk and posts it; the model goes before the event loop runs it.
    const int readsBefore = device->reads();
    device->queueInput({0x01});
    // Two more reads mean the reader has taken the chunk and gone back for the next one, so the
    // chunk is already posted.
    ASSERT_TRUE(eventually([&] { return device->reads() >= readsBefore + 2; }));
    model.reset();
    // Runs the posted chunk after the model is gone; it must be dropped, not delivered.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(eventually([&] { return device->allReleased(); }))
        << "the dropped channel released the device";
}

} // namespace
