// The application model's state: language choice, device refresh and selection repair,
// connecting per channel kind, the log, and replies a channel reads on its own.

#include "CupsRig.h"
#include "ErrorOf.h"
#include "ModelTestSupport.h"
#include "RunLog.h"
#include "SerialPortTransport.h"

#include <QSignalSpy>
#include <QThread>
#include <termios.h>

namespace {

// ---------------------------------------------------------------------------------------------
// Language

TEST(AppModelLanguage, StoredChoiceIsReadAndNothingIsWrittenAtCreation) {
    struct Case {
        std::optional<QString> stored;
        AppLanguage expected;
    };
    const Case cases[] = {
        {std::nullopt, AppLanguage::system},        {QString("system"), AppLanguage::system},
        {QString("zh-Hans"), AppLanguage::chinese}, {QString("en"), AppLanguage::english},
        {QString("fr"), AppLanguage::system},       {QString(""), AppLanguage::system},
        {QString("ZH-HANS"), AppLanguage::system},
    };
    for (const Case& c : cases) {
        ModelRig rig;
        if (c.stored) {
            rig.settings->values["appLanguage"] = *c.stored;
        }
        AppModel model(rig.environment());
        EXPECT_EQ(model.appLanguage(), c.expected) << utf8(c.stored.value_or("(none)"));
        EXPECT_EQ(rig.settings->writes, 0);
    }
}

TEST(AppModelLanguage, SystemChoiceFollowsThePreferredLanguagesAtEveryLookup) {
    ModelRig rig;
    rig.preferredLanguages = {"zh-Hant-TW", "en"};
    AppModel model(rig.environment());
    EXPECT_EQ(model.texts().value("refresh").toString(), QString("刷新设备"));
    EXPECT_EQ(L10n::current(), ResolvedLanguage::chinese);
    rig.preferredLanguages = {"ja-JP"};
    EXPECT_EQ(model.texts().value("refresh").toString(), QString("Refresh"));
    rig.preferredLanguages = {};
    EXPECT_EQ(model.language(), ResolvedLanguage::english);
}

TEST(AppModelLanguage, ChoosingStoresTheRawValueRelabelsAndSurvivesARestart) {
    ModelRig rig;
    {
        AppModel model(rig.environment());
        QSignalSpy texts(&model, &AppModel::textsChanged);
        QSignalSpy kinds(&model, &AppModel::transportKindsChanged);
        QSignalSpy language(&model, &AppModel::appLanguageChanged);
        model.setAppLanguageValue("zh-Hans");
        EXPECT_EQ(rig.settings->values["appLanguage"].toString(), QString("zh-Hans"));
        EXPECT_EQ(model.appLanguageValue(), QString("zh-Hans"));
        EXPECT_EQ(texts.count(), 1);
        EXPECT_EQ(kinds.count(), 1);
        EXPECT_EQ(language.count(), 1);
        EXPECT_EQ(model.texts().value("hexPlaceholder").toString(), QString("例如：1B 40 0A"));
        EXPECT_EQ(model.transportKinds().at(0).toMap().value("name").toString(), QString("串口"));
        EXPECT_EQ(PrinterError::notConnected().errorDescription(), "打印通道尚未连接");

        model.setAppLanguageValue("klingon"); // not a picker row: nothing changes
        EXPECT_EQ(model.appLanguage(), AppLanguage::chinese);
        EXPECT_EQ(rig.settings->writes, 1);
    }
    AppModel restarted(rig.environment());
    EXPECT_EQ(restarted.appLanguage(), AppLanguage::chinese);
    EXPECT_EQ(restarted.texts().value("connect").toString(), QString("连接"));
    restarted.setAppLanguage(AppLanguage::english);
    EXPECT_EQ(PrinterError::notConnected().errorDescription(), "Printer channel not connected");
}

TEST(AppModelLanguage, PublishedListsAndTexts) {
    ModelRig rig;
    AppModel model(rig.environment());
    const QVariantList languages = model.languages();
    ASSERT_EQ(languages.size(), 3);
    EXPECT_EQ(languages[0].toMap().value("value").toString(), QString("system"));
    EXPECT_EQ(languages[0].toMap().value("label").toString(), QString("跟随系统 / Follow System"));
    EXPECT_EQ(languages[1].toMap().value("value").toString(), QString("zh-Hans"));
    EXPECT_EQ(languages[2].toMap().value("label").toString(), QString("English"));

    const QVariantList kinds = model.transportKinds();
    ASSERT_EQ(kinds.size(), 4);
    const char* names[] = {"Serial Port", "USB", "CUPS Raw Print", "Network Printer"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(kinds[i].toMap().value("kind").toInt(), i);
        EXPECT_EQ(kinds[i].toMap().value("name").toString(), QString(names[i]));
        EXPECT_EQ(model.transportName(i), QString(names[i]));
    }

    const QVariantMap texts = model.texts();
    EXPECT_EQ(texts.size(), 79);
    EXPECT_EQ(texts.value("hostPlaceholder").toString(), QString("IP address or host name[:port]"));
    EXPECT_EQ(texts.value("image").toString(), QString("Image\u2026"));
    EXPECT_EQ(texts.value("runLog").toString(), QString("Log"));
    const QVariantList dithers = model.ditherMethods();
    ASSERT_EQ(dithers.size(), 3);
    const char* ditherRows[][2] = {{"threshold", "Threshold (crisp black and white)"},
                                   {"floyd-steinberg", "Floyd-Steinberg error diffusion"},
                                   {"atkinson", "Atkinson dithering"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dithers[i].toMap().value("value").toString(), QString(ditherRows[i][0]));
        EXPECT_EQ(dithers[i].toMap().value("label").toString(), QString(ditherRows[i][1]));
    }
    EXPECT_EQ(model.printActions().size(), 13);
    EXPECT_EQ(model.settingsActions().size(), 15);
    for (const QString& key : model.printActions() + model.settingsActions()) {
        EXPECT_TRUE(texts.contains(key)) << utf8(key);
    }
}

TEST(AppModelFields, InitialValues) {
    ModelRig rig;
    AppModel model(rig.environment());
    EXPECT_EQ(model.transportKind(), 2);
    EXPECT_EQ(model.baudRate(), QString("115200"));
    EXPECT_EQ(model.density(), QString("1100"));
    EXPECT_EQ(model.speed(), QString("450"));
    EXPECT_EQ(model.printerName(), QString("QZ-802"));
    EXPECT_EQ(model.text(), QString("QZ Printer macOS\n中文打印测试"));
    EXPECT_EQ(model.hexInput(), QString("12 54"));
    EXPECT_EQ(model.log(), QString());
    EXPECT_FALSE(model.isConnected());
    EXPECT_FALSE(model.isBusy());
    EXPECT_TRUE(model.serialPorts().isEmpty());
    EXPECT_TRUE(model.printers().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// The log

TEST(AppModelLog, LinesCarryTheTimeAndEndInALineFeed) {
    ModelRig rig;
    AppModel model(rig.environment());
    QSignalSpy changed(&model, &AppModel::logChanged);
    model.appendLog("one");
    model.report(PrinterError::invalidArgument("bad"));
    EXPECT_EQ(model.log(), QString("[14:05:09] one\n[14:05:09] Error: bad\n"));
    EXPECT_EQ(changed.count(), 2);
    model.setLog("");
    model.appendLog("again");
    EXPECT_EQ(model.log(), QString("[14:05:09] again\n"));
}

TEST(AppModelLog, TimeStampIsTheRegionsTimeOfDayWithSeconds) {
    const QTime time(14, 5, 9);
    EXPECT_TRUE(RunLog::timeStamp(time, QLocale("en_US")).startsWith("2:05:09"));
    EXPECT_TRUE(RunLog::timeStamp(time, QLocale("en_US")).endsWith("PM"));
    EXPECT_EQ(RunLog::timeStamp(time, QLocale("de_DE")), QString("14:05:09"));
    EXPECT_EQ(RunLog::timeStamp(time, QLocale("zh_CN")), QString("14:05:09"));
    EXPECT_EQ(RunLog::timeStamp(time, QLocale::c()), QString("14:05:09"));
}

TEST(AppModelLog, ErrorLinesAreWrittenInTheLanguageOfTheMoment) {
    ModelRig rig;
    AppModel model(rig.environment());
    model.connect(); // CUPS with no queue selected
    model.setAppLanguage(AppLanguage::chinese);
    model.connect();
    EXPECT_EQ(logMessages(model),
              QStringList({"Error: Please select a CUPS printer", "错误：请选择 CUPS 打印机"}));
}

// ---------------------------------------------------------------------------------------------
// Refresh

class AppModelRefresh : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cups = std::make_unique<CupsRig>();
        cups->addQueue("A");
        cups->addQueue("B", false);
        cups->setDefault("B");
    }
    static void TearDownTestSuite() { cups.reset(); }

    static std::unique_ptr<CupsRig> cups;
    ModelRig rig;
};

std::unique_ptr<CupsRig> AppModelRefresh::cups;

TEST_F(AppModelRefresh, FillsTheListsAndPicksTheDefaultQueue) {
    rig.serialPorts = {"/dev/ttyS0", "/dev/ttyUSB0"};
    rig.bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14));
    rig.bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x14));     // the same printer
    rig.bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x15, "")); // differs in location
    AppModel model(rig.environmentWithScheduler());
    model.refresh();

    EXPECT_EQ(model.serialPorts(), QStringList({"/dev/ttyS0", "/dev/ttyUSB0"}));
    EXPECT_EQ(model.selectedSerialPort(), QString("/dev/ttyS0"));
    const QVariantList devices = model.usbDevices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].toMap().value("id").toString(), QString("0485:5741:00000014"));
    EXPECT_EQ(devices[0].toMap().value("displayName").toString(),
              QString("Thermal Printer (0485:5741) [Bulk]"));
    EXPECT_EQ(devices[1].toMap().value("displayName").toString(),
              QString("USB 设备 (0485:5741) [Bulk]"));
    EXPECT_EQ(model.selectedUSBDevice(), QString("0485:5741:00000014"));

    const QVariantList printers = model.printers();
    ASSERT_EQ(printers.size(), 2);
    EXPECT_EQ(printers[0].toMap().value("label").toString(), QString("A"));
    EXPECT_EQ(printers[1].toMap().value("name").toString(), QString("B"));
    EXPECT_TRUE(printers[1].toMap().value("isDefault").toBool());
    EXPECT_FALSE(printers[1].toMap().value("isEnabled").toBool());
    EXPECT_EQ(printers[1].toMap().value("label").toString(), QString("B（默认）（已停用）"));
    EXPECT_EQ(model.selectedPrinter(), QString("B"));
    EXPECT_EQ(logMessages(model), QStringList({"Device list refreshed"}));
}

TEST_F(AppModelRefresh, SelectionsStillPresentStayOthersAreRepaired) {
    rig.serialPorts = {"/dev/ttyS0", "/dev/ttyS1"};
    rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    rig.bus.add(SimulatedUSBDevice::printer(1, 2, 4));
    AppModel model(rig.environmentWithScheduler());
    model.setSelectedPrinter("A");
    model.setSelectedSerialPort("/dev/ttyS1");
    model.setSelectedUSBDevice("0001:0002:00000004");
    model.refresh();
    EXPECT_EQ(model.selectedPrinter(), QString("A"));
    EXPECT_EQ(model.selectedSerialPort(), QString("/dev/ttyS1"));
    EXPECT_EQ(model.selectedUSBDevice(), QString("0001:0002:00000004"));

    model.setSelectedPrinter("gone");
    model.setSelectedSerialPort("/dev/gone");
    model.setSelectedUSBDevice("gone");
    rig.serialPorts.clear();
    model.refresh();
    EXPECT_EQ(model.selectedPrinter(), QString("B"));
    EXPECT_EQ(model.selectedSerialPort(), QString());
    EXPECT_EQ(model.selectedUSBDevice(), QString("0001:0002:00000003"));
}

TEST(AppModelRefreshFailing, ListingThatCannotRunEmptiesPrintersLogsOnlyTheErrorRepairsTheRest) {
    ModelRig rig;
    rig.serialPorts = {"/dev/ttyS0"};
    rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel other(rig.environment()); // its lpstat cannot be started
    other.setSelectedPrinter("A");
    other.refresh();
    EXPECT_TRUE(other.printers().isEmpty());
    EXPECT_EQ(other.selectedPrinter(), QString("A"));
    EXPECT_EQ(other.selectedSerialPort(), QString("/dev/ttyS0"));
    EXPECT_EQ(other.selectedUSBDevice(), QString("0001:0002:00000003"));
    const QStringList lines = logMessages(other);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Error: ")) << utf8(lines[0]);
}

TEST(AppModelRefreshStopped, AStoppedSchedulerIsAnErrorLineAndEmptyPrinters) {
    CupsRig cups;
    cups.addQueue("A");
    ModelRig rig;
    AppModel model(rig.environmentWithScheduler());
    model.refresh();
    ASSERT_EQ(model.printers().size(), 1);
    cups.stop();
    model.refresh();
    EXPECT_TRUE(model.printers().isEmpty());
    EXPECT_EQ(model.selectedPrinter(), QString("A"));
    const QStringList lines = logMessages(model);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString("Device list refreshed"));
    EXPECT_TRUE(lines[1].startsWith("Error: ")) << utf8(lines[1]);
}

TEST(AppModelRefreshOpenChannel, ARefreshLeavesTheOpenChannelAlone) {
    ModelRig rig;
    auto device = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    connectUSB(model);
    ASSERT_TRUE(model.isConnected());
    device->unplug();
    model.refresh();
    EXPECT_TRUE(model.isConnected());
    EXPECT_TRUE(model.usbDevices().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Connect and disconnect

TEST(AppModelConnect, AFreshModelWithoutAQueueLogsTheCUPSErrorAndStaysDisconnected) {
    ModelRig rig;
    AppModel model(rig.environment());
    model.connect();
    EXPECT_FALSE(model.isConnected());
    EXPECT_EQ(model.log(), QString("[14:05:09] Error: Please select a CUPS printer\n"));
}

TEST(AppModelConnect, CUPSConnectsWithoutTouchingTheScheduler) {
    ModelRig rig;
    AppModel model(rig.environment());
    model.setSelectedPrinter("Q");
    QSignalSpy connected(&model, &AppModel::isConnectedChanged);
    model.connect();
    EXPECT_TRUE(model.isConnected());
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(logMessages(model), QStringList({"Connected: CUPS：Q"}));
}

speed_t outputSpeed(int fd) {
    termios settings{};
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    return ::cfgetospeed(&settings);
}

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
        SCOPED_TRACE(c.baud);
        PseudoTerminal line;
        ModelRig rig;
        AppModel model(rig.environment());
        model.setTransportKind(0);
        model.setSelectedSerialPort(QString::fromStdString(line.path()));
        model.setBaudRate(c.baud);
        const speed_t before = outputSpeed(line.slave());
        model.connect();
        EXPECT_EQ(model.isConnected(), c.connects);
        if (c.connects) {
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

TEST(AppModelConnect, NegativeBaudPassesTheCheckAndTheChannelRefusesIt) {
    PseudoTerminal line;
    ModelRig rig;
    AppModel model(rig.environment());
    model.setTransportKind(0);
    model.setSelectedSerialPort(QString::fromStdString(line.path()));
    model.setBaudRate("-9600");
    model.connect();
    EXPECT_FALSE(model.isConnected());
    const std::optional<PrinterError> refusal =
        errorOf([&] { SerialPortTransport(line.path(), -9600); });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(logMessages(model),
              QStringList({"Error: " + QString::fromStdString(refusal->errorDescription())}));
}

TEST(AppModelConnect, SerialWithoutAPortIsTheSelectionError) {
    ModelRig rig;
    AppModel model(rig.environment());
    model.setTransportKind(0);
    model.connect();
    EXPECT_EQ(logMessages(model),
              QStringList({"Error: Select a serial port and enter a valid baud rate"}));
}

TEST(AppModelConnect, USBOpensTheSelectedDeviceByItsKind) {
    ModelRig rig;
    auto bulk = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    auto hid = rig.bus.add(SimulatedHIDDevice::printer(5, 6, 7));
    AppModel model(rig.environment());
    model.setTransportKind(1);
    model.connect();
    EXPECT_EQ(logMessages(model), QStringList({"Error: Please select a USB device"}));

    model.refresh();
    model.setLog("");
    model.connect();
    EXPECT_TRUE(model.isConnected());
    EXPECT_EQ(bulk->opens(), 1);
    model.setSelectedUSBDevice("0005:0006:00000007");
    model.connect();
    EXPECT_TRUE(model.isConnected());
    EXPECT_EQ(bulk->closes(), 1) << "connect closes the previous channel first";
    EXPECT_EQ(hid->opens(), 1);
    EXPECT_EQ(logMessages(model), QStringList({"Connected: Thermal Printer (0001:0002) [Bulk]",
                                               "Connected: Thermal Printer (0005:0006) [HID]"}));
    model.disconnect();
    EXPECT_FALSE(model.isConnected());
    EXPECT_EQ(hid->closes(), 1);
    EXPECT_EQ(logMessages(model).size(), 2) << "disconnect logs nothing";
    model.disconnect(); // nothing open: nothing happens
    EXPECT_EQ(logMessages(model).size(), 2);
}

TEST(AppModelConnect, ReconnectClosesTheOldChannelEvenWhenTheNewOneFails) {
    ModelRig rig;
    auto device = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    connectUSB(model);
    ASSERT_TRUE(model.isConnected());
    model.setLog("");
    device->openStatus = IOReturnCode::exclusiveAccess;
    model.connect();
    EXPECT_FALSE(model.isConnected());
    EXPECT_EQ(device->closes(), 1);
    const QStringList lines = logMessages(model);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Error: ")) << utf8(lines[0]);
    EXPECT_TRUE(lines[0].endsWith("IOReturn=0xE00002C5")) << utf8(lines[0]);
}

// The channel last connected is kept as its address and chosen again at the next start.
TEST(AppModelConnect, TheConnectedChannelIsKeptAndChosenAgainAtTheNextStart) {
    PseudoTerminal line;
    ModelRig rig;
    rig.serialPorts = {line.path()};
    rig.bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x01200000));
    {
        AppModel model(rig.environment());
        model.refresh();
        model.setTransportKind(0);
        model.setBaudRate("9600");
        model.connect();
        ASSERT_TRUE(model.isConnected());
        EXPECT_EQ(rig.settings->values["channelAddress"].toString(),
                  QString::fromStdString("serial:" + line.path() + "?baud=9600"));
    }
    {
        AppModel again(rig.environment());
        EXPECT_EQ(again.transportKind(), 0);
        EXPECT_EQ(again.selectedSerialPort(), QString::fromStdString(line.path()));
        EXPECT_EQ(again.baudRate(), QString("9600"));
        again.setTransportKind(1);
        again.refresh();
        again.connect();
        ASSERT_TRUE(again.isConnected());
        EXPECT_EQ(rig.settings->values["channelAddress"].toString(),
                  QString("hid:0485:5741@01200000"));
    }
    AppModel third(rig.environment());
    EXPECT_EQ(third.transportKind(), 1);
    EXPECT_EQ(third.selectedUSBDevice(), QString("0485:5741:01200000"));

    // Whatever is stored that is no address changes nothing.
    rig.settings->values["channelAddress"] = QString("lpt:1");
    AppModel fourth(rig.environment());
    EXPECT_EQ(fourth.transportKind(), 2);
    EXPECT_EQ(fourth.selectedUSBDevice(), QString());
}

TEST(AppModelConnect, ChangingTheKindKeepsEverySelection) {
    ModelRig rig;
    AppModel model(rig.environment());
    model.setSelectedPrinter("Q");
    model.setSelectedSerialPort("/dev/ttyS0");
    QSignalSpy changed(&model, &AppModel::transportKindChanged);
    model.setTransportKind(0);
    model.setTransportKind(0);
    model.setTransportKind(7); // not a kind
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.transportKind(), 0);
    EXPECT_EQ(model.selectedPrinter(), QString("Q"));
    EXPECT_EQ(model.selectedSerialPort(), QString("/dev/ttyS0"));
}

// ---------------------------------------------------------------------------------------------
// Replies a channel reads on its own

TEST(AppModelReceive, AUSBChunkIsLoggedOnTheModelsThread) {
    ModelRig rig;
    auto device = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    connectUSB(model);
    model.setLog("");
    QThread* loggedOn = nullptr;
    QObject::connect(
        &model, &AppModel::logChanged, &model, [&] { loggedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    device->queueInput({0x10, 0x04, 0xAB});
    ASSERT_TRUE(eventually([&] { return !model.log().isEmpty(); }));
    EXPECT_EQ(logMessages(model), QStringList({"Received: 10 04 AB"}));
    EXPECT_EQ(loggedOn, QCoreApplication::instance()->thread());
}

TEST(AppModelReceive, AHIDInputReportIsLoggedTheSameWay) {
    ModelRig rig;
    auto device = rig.bus.add(SimulatedHIDDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    connectUSB(model);
    ASSERT_TRUE(model.isConnected());
    model.setLog("");
    device->queueInputReport({0x12, 0x34});
    ASSERT_TRUE(eventually([&] { return !model.log().isEmpty(); }));
    EXPECT_EQ(logMessages(model), QStringList({"Received: 12 34"}));
}

TEST(AppModelReceive, AChunkArrivingAfterTheModelIsGoneIsDropped) {
    ModelRig rig;
    auto device = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    auto model = std::make_unique<AppModel>(rig.environment());
    connectUSB(*model);
    // The reader takes the chunk and posts it; the model goes before the event loop runs it.
    const int readsBefore = device->reads();
    device->queueInput({0x01});
    ASSERT_TRUE(eventually([&] { return device->reads() >= readsBefore + 2; }));
    model.reset();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(device->allReleased()) << "the dropped channel released the device";
}

} // namespace
