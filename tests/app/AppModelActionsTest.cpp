// The application model's actions: send with its busy guard, preview, progress and cancel, the
// panel buttons behind trigger(), reading serial replies, images and system printing.

#include "CupsRig.h"
#include "DataUtils.h"
#include "ErrorOf.h"
#include "ModelTestSupport.h"
#include "NormalPrint.h"
#include "PrinterSettingsCommands.h"
#include "RasterImageCommand.h"
#include "TemporaryDirectory.h"

#include <QSignalSpy>

#include <fstream>
#include <thread>

namespace {

/// A model connected to a simulated bulk printer (vendor 1, product 2) on a fresh bus.
class ConnectedModel : public ::testing::Test {
protected:
    // The printer goes on the bus before the model is built so connectUSB can open it, and the log
    // is cleared so every test starts with only its own lines.
    void SetUp() override {
        device = rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
        model = std::make_unique<AppModel>(rig.environment());
        connectUSB(*model);
        ASSERT_TRUE(model->connection().isConnected());
        model->log().clear();
    }
    void TearDown() override {
        // A send still running would outlive the bus.
        if (model) {
            // Waits for the busy flag to drop first, then for the model's remaining work; the
            // model check covers the test that resets it mid-send.
            EXPECT_TRUE(eventually([&] { return !model->progress().busy(); }));
            model->waitUntilIdle();
        }
    }

    /// Sends and waits until the model is idle again.
    void sendAndWait(const Bytes& bytes) {
        model->send(bytes);
        model->waitUntilIdle();
    }
    void triggerAndWait(const QString& key) { ::triggerAndWait(*model, key); }
    bool busy() const { return model->progress().busy(); }
    /// What the printer got on its bulk OUT pipe, without the zero-length probes.
    Bytes printed() const { return device->bytesWritten(0x01); }

    // Declared first so it outlives device and model, which are destroyed in reverse order of
    // declaration.
    ModelRig rig;
    std::shared_ptr<SimulatedUSBDevice> device;
    std::unique_ptr<AppModel> model;
};

// ---------------------------------------------------------------------------------------------
// send

TEST_F(ConnectedModel, SentLineShowsAtMost256BytesThenTheSuffix) {
    struct Case {
        std::size_t size;
        std::size_t shown;
        const char* suffix;
    };
    // Each case is a size, how many bytes the log line shows and the suffix after them: 257 bytes
    // show the first 256 followed by " ...", while 256 and fewer show in full with nothing after.
    const Case cases[] = {{1, 1, ""}, {256, 256, ""}, {257, 256, " ..."}, {300, 256, " ..."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Cleared per case so the log holds exactly this send's line; progress taken and total
        // both end at the case's size.
        model->log().clear();
        const Bytes bytes = sequence(c.size);
        sendAndWait(bytes);
        const QString expected =
            QString("Sent %1 bytes: ").arg(c.size) +
            QString::fromStdString(DataUtils::hexString(bytes.data(), c.shown)) + c.suffix;
        EXPECT_EQ(logMessages(*model), QStringList({expected}));
        EXPECT_EQ(model->progress().taken(), qint64(c.size));
        EXPECT_EQ(model->progress().total(), qint64(c.size));
    }
    // The device keeps every byte across the four sends, so its pipe holds 1 + 256 + 257 + 300
    // bytes, the sequences in case order.
    Bytes all;
    for (const Case& c : cases) {
        const Bytes bytes = sequence(c.size);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(printed(), all);
}

TEST_F(ConnectedModel, AnEmptySequenceStillGoesThroughEveryStep) {
    // An empty hex field still makes the job busy and then idle, so busyChanged fires twice, and
    // it logs a Sent line with nothing after the colon, timestamp included in the compared text.
    QSignalSpy busyChanges(&model->progress(), &JobProgress::busyChanged);
    model->form().setHexInput("");
    triggerAndWait("send");
    EXPECT_EQ(busyChanges.count(), 2);
    EXPECT_EQ(model->log().text(), QString("[14:05:09] Sent 0 bytes: \n"));
    EXPECT_TRUE(model->connection().isConnected());
}

TEST_F(ConnectedModel, ASecondSendWhileBusyIsIgnoredAndTheWindowStaysResponsive) {
    // The device blocks its first write so the job stays busy while the second send and the
    // self-test arrive.
    device->holdWrites();
    const Bytes first = sequence(40);
    model->send(first);
    EXPECT_TRUE(busy());
    ASSERT_TRUE(device->waitForHeldWrite());

    // Both are dropped, not queued: neither reaches the printer nor the log, as the checks after
    // the release show.
    model->send(Bytes{0xEE});
    model->trigger("selfTest");
    // The event loop still runs while the write waits on its worker.
    QCoreApplication::processEvents();
    EXPECT_TRUE(busy());
    EXPECT_EQ(model->log().text(), QString()) << "nothing logged while the first send runs";

    device->releaseWrites();
    ASSERT_TRUE(eventually([&] { return !busy(); }));
    EXPECT_EQ(printed(), first);
    EXPECT_EQ(
        logMessages(*model),
        QStringList({"Sent 40 bytes: " + QString::fromStdString(DataUtils::hexString(first))}));
}

TEST_F(ConnectedModel, AFailedWriteIsOneErrorLineAndTheConnectionStays) {
    // Only one write fails; a failed send ends the job with a Failure outcome without closing the
    // connection.
    device->failNextWrites(1);
    sendAndWait({0x01, 0x02});
    const QStringList lines = logMessages(*model);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Error: ")) << lines[0].toStdString();
    EXPECT_FALSE(busy());
    EXPECT_TRUE(model->connection().isConnected());
    EXPECT_EQ(model->log().lastOutcome(), RunLog::Outcome::Failure);
}

// Disconnecting while a job runs stops the job first, then closes the channel once the write
// in progress has returned.
TEST_F(ConnectedModel, DisconnectDuringASendStopsTheJobThenClosesTheChannel) {
    device->holdWrites();
    model->send(sequence(10));
    ASSERT_TRUE(device->waitForHeldWrite());
    // Disconnect reports disconnected while the write is still held; the device is closed only
    // after releaseWrites lets that write return, and only once.
    model->connection().disconnect();
    EXPECT_FALSE(model->connection().isConnected());
    EXPECT_EQ(device->closes(), 0) << "not closed under the running write";
    device->releaseWrites();
    model->waitUntilIdle();
    EXPECT_EQ(device->closes(), 1);
    // Nothing on the device was released while the write ran, and by the end everything is.
    EXPECT_FALSE(device->releasedDuringWrite());
    EXPECT_TRUE(device->allReleased());
    const QStringList lines = logMessages(*model);
    ASSERT_EQ(lines.size(), 1);
    // The held write was the whole job; whether it counted before the stop was seen, the line
    // says what the printer took.
    EXPECT_TRUE(lines[0] == "Cancelled: the printer took 10 bytes of 10 bytes" ||
                lines[0].startsWith("Sent 10 bytes: "))
        << utf8(lines[0]);
}

// A printer that stops taking data holds the job until the stall limit; Cancel ends it within
// the channel's longest wait, says how much the printer had, and the channel stays usable.
TEST_F(ConnectedModel, CancelStopsAStalledJobSaysHowFarItGotAndKeepsTheChannel) {
    // The device accepts 4096 bytes and then takes nothing more, so the job stalls; the wait below
    // ends once progress reaches that point.
    device->stopTakingAfter(4096);
    const Bytes job = sequence(300000);
    model->send(job);
    ASSERT_TRUE(eventually([&] { return model->progress().taken() >= 4096; }));
    EXPECT_EQ(model->progress().total(), 300000);
    // 4096 / 1024 = 4.0 KB, 300000 / 1024 ≈ 292.97 shown as 293.0 KB, and 4096 / 300000 ≈ 1.4%
    // shown as 1%.
    EXPECT_EQ(model->progress().text(), QString("4.0 KB of 293.0 KB (1%)"));
    model->progress().cancel();
    EXPECT_TRUE(model->progress().cancelling());
    model->waitUntilIdle();
    EXPECT_FALSE(busy());
    EXPECT_EQ(logMessages(*model), QStringList({"Cancelled: the printer took 4.0 KB of 293.0 KB"}));
    // A cancel is logged as a Note, not a Failure, and the channel stays connected with exactly
    // 4096 bytes printed.
    EXPECT_EQ(model->log().lastOutcome(), RunLog::Outcome::Note);
    EXPECT_TRUE(model->connection().isConnected());
    EXPECT_EQ(printed().size(), 4096u);

    // Once the device takes data again, a two-byte send goes through on the same connection,
    // showing the cancel left the channel usable.
    device->resumeTaking();
    model->log().clear();
    sendAndWait({0x1B, 0x40});
    EXPECT_EQ(logMessages(*model), QStringList({"Sent 2 bytes: 1B 40"}));
    model->progress().cancel(); // nothing runs: nothing happens
    EXPECT_FALSE(model->progress().cancelling());
}

// Progress text in bytes, KB and MB, in both languages: 700 of 2048 is 34.2% shown as 34%, and
// 1572864 of 4194304 is 37.5% shown as 37%, so the percentage is not rounded up; one byte takes
// the singular.
TEST(AppModelProgress, SizesInUnitsInTheWindowsLanguage) {
    ModelRig rig;
    AppModel model(rig.environment());
    struct Case {
        qint64 taken;
        qint64 total;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {0, 0, "", ""},
        {1, 10, "1 byte of 10 bytes (10%)", "1 字节 / 10 字节（10%）"},
        {700, 2048, "700 bytes of 2.0 KB (34%)", "700 字节 / 2.0 KB（34%）"},
        {1572864, 4194304, "1.5 MB of 4.0 MB (37%)", "1.5 MB / 4.0 MB（37%）"},
    };
    for (const Case& c : cases) {
        // Each case is set once and read in both languages, so switching the language alone must
        // change the text.
        model.progress().update(c.taken, c.total);
        model.language().setChoice(AppLanguage::english);
        EXPECT_EQ(model.progress().text(), QString::fromUtf8(c.english));
        model.language().setChoice(AppLanguage::chinese);
        EXPECT_EQ(model.progress().text(), QString::fromUtf8(c.chinese));
    }
    // Zero of zero gives empty text and a negative fraction, which marks a total not yet known.
    model.progress().update(0, 0);
    EXPECT_LT(model.progress().fraction(), 0) << "a size not known yet";
}

TEST_F(ConnectedModel, AModelDestroyedDuringASendLetsTheWriteEndAndReleasesTheDevice) {
    device->holdWrites();
    model->send(sequence(10));
    ASSERT_TRUE(device->waitForHeldWrite());
    // Destroying the model while the write is held must neither cut the write nor release the
    // device under it; after the release all ten bytes arrive and everything is released.
    model.reset();
    device->releaseWrites();
    ASSERT_TRUE(eventually([&] { return device->allReleased(); }));
    EXPECT_EQ(printed(), sequence(10));
    EXPECT_FALSE(device->releasedDuringWrite());
}

// What the program does once its window closed: the job under way is written to its end
// before the program ends. It was cut at exit.
TEST_F(ConnectedModel, FinishingJobsWaitsForTheJobUnderWay) {
    device->holdWrites();
    model->send(sequence(10));
    ASSERT_TRUE(device->waitForHeldWrite());
    // Releases the held write from another thread after 200 ms, because finishJobs blocks the
    // test's own thread until the job ends.
    std::thread printer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        device->releaseWrites();
    });
    // Returns only after the whole job is written, so printed() already holds all ten bytes here.
    model->finishJobs();
    EXPECT_EQ(printed(), sequence(10));
    printer.join();
}

TEST_F(ConnectedModel, ProgressReachesTheWholeJob) {
    // At least one progressChanged is required; how many a 100000-byte job emits is left open.
    QSignalSpy sent(&model->progress(), &JobProgress::progressChanged);
    const Bytes job = sequence(100000);
    sendAndWait(job);
    EXPECT_EQ(model->progress().total(), 100000);
    EXPECT_EQ(model->progress().taken(), 100000);
    EXPECT_GE(sent.count(), 1);
    EXPECT_EQ(printed(), job);
}

TEST(AppModelSend, WithNothingSelectedOneErrorLineAndNotBusy) {
    ModelRig rig;
    AppModel model(rig.environment());
    QSignalSpy busy(&model.progress(), &JobProgress::busyChanged);
    // With no device or queue selected the send fails before any job: busy still turns on and off,
    // two changes, and one Error line asks for a CUPS printer.
    model.send({0x01});
    EXPECT_FALSE(model.progress().busy());
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(logMessages(model), QStringList({"Error: Please select a CUPS printer"}));
}

TEST(AppModelSend, ConnectsOnDemandToTheCUPSQueueAndStaysConnected) {
    CupsRig cups;
    cups.addQueue("Q");
    ModelRig rig;
    AppModel model(rig.environmentWithScheduler());
    // After the refresh the model selects the only queue, Q, as its printer.
    refreshAndWait(model);
    model.log().clear();
    ASSERT_EQ(model.connection().selectedPrinter(), QString("Q"));

    // No connect call comes first: the button connects on demand, logging Connected before Sent,
    // and the connection stays open; the queue receives the preset receipt built from the form's
    // text.
    triggerAndWait(model, "fullReceipt");
    const Bytes receipt = PrinterPresets::receipt(utf8(model.form().text()));
    const QStringList lines = logMessages(model);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString("Connected: CUPS: Q"));
    EXPECT_TRUE(lines[1].startsWith(QString("Sent %1 bytes: ").arg(receipt.size())));
    EXPECT_TRUE(model.connection().isConnected());
    EXPECT_EQ(cups.waitForOutput("Q"), receipt);
}

// ---------------------------------------------------------------------------------------------
// The panel buttons

TEST_F(ConnectedModel, EveryButtonSendsItsBuiltOrFixedBytes) {
    // Form values every builder reads: density "+1200" arrives as 1200, speed as 100, and the hex
    // field as two bytes.
    model->form().setText("Hello");
    model->connection().setBaudRate("9600");
    model->form().setDensity("+1200");
    model->form().setSpeed("100");
    model->form().setPrinterName("QZ");
    model->form().setHexInput("1B 40");
    struct Case {
        const char* key;
        Bytes expected;
    };
    const Case cases[] = {
        {"fullReceipt", PrinterPresets::receipt("Hello")},
        {"textOnly", NormalPrint::printText("Hello", 1, 1, 30)},
        {"barcode", NormalPrint::printBarcode("QZ20261030001", 3, 100, 5, 2, 2)},
        {"qrCode", NormalPrint::printQR("Hello", 6, 2, 2)},
        {"label", PrinterPresets::label("Hello")},
        {"cpclLabel", CPCLPrint::label("Hello", "QZ20261030001", "Hello")},
        {"setDensity", PrinterSettingsCommands::density(1200)},
        {"setSpeed", PrinterSettingsCommands::speed(100)},
        {"setBaudRate", Bytes{0x1F, 0x2D, 0x55, 0x01, 0x05}},
        {"setPrinterName", PrinterSettingsCommands::printerName("QZ")},
        {"send", Bytes{0x1B, 0x40}},
    };
    // First, every print or settings action with fixed bytes in ControlCommands; each press must
    // add exactly those bytes after what the device already had.
    for (const QString& key : model->form().printActions() + model->form().settingsActions()) {
        if (const Bytes* fixed = ControlCommands::find(utf8(key))) {
            SCOPED_TRACE(utf8(key));
            const std::size_t before = printed().size();
            triggerAndWait(key);
            const Bytes after = printed();
            EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()),
                      *fixed);
        }
    }
    // Then the built actions, each compared with the same builder called directly on the form's
    // values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::size_t before = printed().size();
        triggerAndWait(c.key);
        const Bytes after = printed();
        EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()),
                  c.expected);
    }
    // No press in either loop may have logged an error.
    EXPECT_FALSE(model->log().text().contains("Error")) << utf8(model->log().text());
}

TEST_F(ConnectedModel, ABuilderThatRefusesItsInputIsReportedAndNothingIsSent) {
    // Each case sets one bad input, calls the builder directly to get the error it raises, then
    // checks that the button logs that same message in English and sends nothing.
    struct Case {
        const char* key;
        std::function<void(AppModel&)> setUp;
        std::function<void()> builder;
    };
    const Case cases[] = {
        {"setDensity", [](AppModel& m) { m.form().setDensity("49"); },
         [] { PrinterSettingsCommands::density(49); }},
        {"setDensity", [](AppModel& m) { m.form().setDensity("12a"); },
         [] { AppModel::numericValue("12a", "Density"); }},
        {"setSpeed", [](AppModel& m) { m.form().setSpeed(""); },
         [] { AppModel::numericValue("", "Speed"); }},
        {"setBaudRate", [](AppModel& m) { m.connection().setBaudRate("9601"); },
         [] { PrinterSettingsCommands::baudRate(9601); }},
        {"setPrinterName", [](AppModel& m) { m.form().setPrinterName(""); },
         [] { PrinterSettingsCommands::printerName(""); }},
        {"send", [](AppModel& m) { m.form().setHexInput("12 5"); }, [] { DataUtils::hex("12 5"); }},
        // The initial text has two lines, and the CPCL QR content must be one.
        {"cpclLabel", [](AppModel& m) { m.form().setText("QZ Printer macOS\n中文打印测试"); },
         [] {
             CPCLPrint::label("QZ Printer macOS\n中文打印测试", "QZ20261030001",
                              "QZ Printer macOS\n中文打印测试");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        model->log().clear();
        c.setUp(*model);
        // errorOf yields the PrinterError the builder throws, if any; a case whose builder accepts
        // the input stops the test here.
        const std::optional<PrinterError> error = errorOf(c.builder);
        ASSERT_TRUE(error);
        // Not waited on: a refused input is reported before any job starts, so busy is already
        // false.
        model->trigger(c.key);
        EXPECT_FALSE(busy());
        EXPECT_EQ(logMessages(*model),
                  QStringList({"Error: " +
                               QString::fromStdString(error->message(ResolvedLanguage::english))}));
    }
    // Nothing reached the printer across all seven cases.
    EXPECT_TRUE(printed().empty());
}

TEST_F(ConnectedModel, AnUnknownKeyDoesNothing) {
    // Keys are matched exactly: a different case, a capitalised word, an empty key and refresh all
    // leave the model untouched.
    for (const char* key : {"", "nothing", "Connect", "fullreceipt", "refresh"}) {
        model->trigger(key);
    }
    EXPECT_FALSE(busy());
    EXPECT_EQ(model->log().text(), QString());
    EXPECT_TRUE(printed().empty());
}

// ---------------------------------------------------------------------------------------------
// numericValue

TEST(AppModelNumericValue, WholeDecimalNumbersOnly) {
    // A leading + or - is allowed, and the whole int64 range is accepted, down to INT64_MIN.
    EXPECT_EQ(AppModel::numericValue("1100", "浓度"), 1100);
    EXPECT_EQ(AppModel::numericValue("+50", "浓度"), 50);
    EXPECT_EQ(AppModel::numericValue("-7", "浓度"), -7);
    EXPECT_EQ(AppModel::numericValue("9223372036854775807", "x"), INT64_MAX);
    EXPECT_EQ(AppModel::numericValue("-9223372036854775808", "x"), INT64_MIN);
    // Refused: decimals, any space, fullwidth or Arabic-Indic digits, a lone or doubled sign, hex,
    // exponents and INT64_MAX + 1; each gives the same invalid-argument error built from the name
    // passed in.
    for (const char* text : {"3.5", " 1", "1 ", "１２", "", "+", "-", "+-1", "0x10", "1e3",
                             "9223372036854775808", "٣"}) {
        SCOPED_TRACE(text);
        const std::optional<PrinterError> error =
            errorOf([&] { AppModel::numericValue(QString::fromUtf8(text), "浓度"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, PrinterError::invalidArgument("浓度必须为整数"));
    }
}

// The window says it in its own language, the names included.
TEST(AppModelNumericValue, TheSettingsNamesAreWordedInTheWindowsLanguage) {
    ModelRig rig;
    rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    // One bad input for each numeric setting; the baud rate has a space inside it.
    model.form().setDensity("x");
    model.form().setSpeed("");
    model.connection().setBaudRate("9 600");
    for (const char* key : {"setDensity", "setSpeed", "setBaudRate"}) {
        model.trigger(key);
    }
    // After the switch the same bad density is reported in Chinese, the setting's name included.
    model.language().setChoice(AppLanguage::chinese);
    model.trigger("setDensity");
    EXPECT_EQ(
        logMessages(model),
        QStringList({"Error: Density must be a whole number", "Error: Speed must be a whole number",
                     "Error: Baud rate must be a whole number", "错误：浓度必须为整数"}));
}

// ---------------------------------------------------------------------------------------------
// readSerial

TEST(AppModelReadSerial, WithoutASerialChannelItIsNotConnected) {
    ModelRig rig;
    rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    model.connection().readReply();
    model.waitUntilIdle();
    connectUSB(model);
    model.log().clear();
    // The channel is USB, not serial, so a read reports it as not connected; the same error then
    // appears in Chinese.
    model.connection().readReply();
    model.waitUntilIdle();
    EXPECT_EQ(logMessages(model), QStringList({"Error: Printer channel not connected"}));
    model.language().setChoice(AppLanguage::chinese);
    model.connection().readReply();
    model.waitUntilIdle();
    EXPECT_EQ(logMessages(model).last(), QString("错误：打印通道尚未连接"));
}

TEST(AppModelReadSerial, NoReplyAndAReply) {
    PseudoTerminal line;
    ModelRig rig;
    AppModel model(rig.environment());
    model.connection().setKind(Kind::Serial);
    model.connection().setSelectedSerialPort(QString::fromStdString(line.path()));
    model.connection().readReply(); // no connect on demand
    model.waitUntilIdle();
    EXPECT_FALSE(model.connection().isConnected());
    connectAndWait(model);
    ASSERT_TRUE(model.connection().isConnected());
    model.log().clear();

    // The first read finds nothing waiting; then the test writes "AB" on the terminal's master
    // side and the second read logs it in hex, 41 42.
    model.connection().readReply();
    model.waitUntilIdle();
    const char reply[] = "AB";
    ASSERT_EQ(::write(line.master(), reply, 2), 2);
    model.connection().readReply();
    model.waitUntilIdle();
    EXPECT_EQ(logMessages(model), QStringList({"No data from serial port", "Received: 41 42"}));
    EXPECT_FALSE(model.progress().busy());
}

// ---------------------------------------------------------------------------------------------
// Images

TEST_F(ConnectedModel, ACancelledChoiceEndsSilentlyAFileThatIsNoPictureIsAnErrorLine) {
    // No chosen file stands for a cancelled file dialog: nothing is logged and nothing printed.
    rig.chosenFile.reset();
    triggerAndWait("image");
    EXPECT_EQ(model->log().text(), QString());
    TemporaryDirectory directory;
    const std::string notAnImage = (directory.path() / "note.png").string();
    std::ofstream(notAnImage) << "not a picture";
    const std::string missing = (directory.path() / "missing.png").string();
    // A file that exists but is no picture and one that does not exist each give an Error line
    // ending with the path.
    for (const std::string& path : {notAnImage, missing}) {
        rig.chosenFile = QString::fromStdString(path);
        triggerAndWait("image");
    }
    const QStringList lines = logMessages(*model);
    ASSERT_EQ(lines.size(), 2) << utf8(model->log().text());
    EXPECT_TRUE(lines[0].startsWith("Error: ") &&
                lines[0].endsWith(QString::fromStdString(notAnImage)))
        << utf8(lines[0]);
    EXPECT_TRUE(lines[1].startsWith("Error: ") &&
                lines[1].endsWith(QString::fromStdString(missing)))
        << utf8(lines[1]);
    EXPECT_TRUE(printed().empty());
}

// A picture far larger than the paper decodes row by row on the worker that writes the job:
// the window's thread only asks for the file.
TEST_F(ConnectedModel, APictureIsDecodedOffTheWindowsThread) {
    TemporaryDirectory directory;
    const std::string path = (directory.path() / "large.png").string();
    // 4000 x 3000 grey pixels, far wider than the 384 dots the job is scaled to.
    QImage large(4000, 3000, QImage::Format_Grayscale8);
    large.fill(0x80);
    ASSERT_TRUE(large.save(QString::fromStdString(path)));
    rig.chosenFile = QString::fromStdString(path);
    model->trigger("image");
    EXPECT_TRUE(busy()) << "the trigger returned before the picture was decoded";
    model->waitUntilIdle();
    // The job equals the raster command for the same image at 384 dots wide.
    EXPECT_EQ(printed(), RasterImagePrint::command(large, 384));
}

TEST_F(ConnectedModel, AChosenPictureIsPrintedAtMost384DotsWide) {
    // A one-pixel fixture: printed as the raster command at 384 dots, with one log line.
    const std::string path = std::string(QZ_FIXTURES_DIR) + "/black-1x1.gif";
    rig.chosenFile = QString::fromStdString(path);
    triggerAndWait("image");
    EXPECT_EQ(printed(), RasterImagePrint::command(QImage(QString::fromStdString(path)), 384));
    EXPECT_EQ(logMessages(*model).size(), 1);
}

TEST_F(ConnectedModel, AChosenPictureIsPrintedWithTheChosenDithering) {
    // A grey ramp wider than the paper: scaled down, then each method draws it differently.
    QImage ramp(600, 40, QImage::Format_Grayscale8);
    for (int y = 0; y < ramp.height(); ++y) {
        for (int x = 0; x < ramp.width(); ++x) {
            // Grey from 0 at the left edge to 255 at x = 599, as x * 255 / 599.
            ramp.scanLine(y)[x] = static_cast<uchar>(x * 255 / (ramp.width() - 1));
        }
    }
    TemporaryDirectory directory;
    const std::string path = (directory.path() / "ramp.png").string();
    ASSERT_TRUE(ramp.save(QString::fromStdString(path)));
    rig.chosenFile = QString::fromStdString(path);

    // threshold is the starting choice, so selecting it emits nothing; with "ordered" ignored each
    // time, only the two real changes count.
    QSignalSpy changed(&model->form(), &JobForm::ditherMethodChanged);
    EXPECT_EQ(model->form().ditherMethodWord(), "threshold");
    std::vector<Bytes> jobs;
    for (DitherMethod method :
         {DitherMethod::threshold, DitherMethod::floydSteinberg, DitherMethod::atkinson}) {
        const QString word = QString::fromLatin1(ditherMethodName(method));
        model->form().setDitherMethod(word);
        // An unknown word leaves the choice alone.
        model->form().setDitherMethod("ordered");
        ASSERT_EQ(model->form().ditherMethodWord(), word);

        // Only the bytes this press added are compared with the command for the chosen method.
        const std::size_t before = printed().size();
        triggerAndWait("image");
        const Bytes all = printed();
        const Bytes job(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(job, RasterImagePrint::command(QImage(QString::fromStdString(path)), 384, method))
            << word.toStdString();
        jobs.push_back(job);
    }
    EXPECT_EQ(changed.count(), 2);
    // The three methods must each produce different bytes for the ramp.
    EXPECT_NE(jobs[0], jobs[1]);
    EXPECT_NE(jobs[1], jobs[2]);
    EXPECT_NE(jobs[0], jobs[2]);
    EXPECT_EQ(logMessages(*model).size(), 3);
}

// ---------------------------------------------------------------------------------------------
// System printing

TEST(AppModelSystemPrint, PrintsTheTextOnTheSelectedQueueWhateverTheChannel) {
    PseudoTerminal line;
    ModelRig rig;
    AppModel model(rig.environment());
    // No system printer is selected yet: nothing is submitted and one Error line is logged.
    triggerAndWait(model, "systemDriverPrint");
    EXPECT_TRUE(rig.documentsPrinted.empty());

    model.connection().setSelectedPrinter("Q");
    // The raw channel is serial and connected, yet the system print still goes to queue Q.
    model.connection().setKind(Kind::Serial);
    model.connection().setSelectedSerialPort(QString::fromStdString(line.path()));
    connectAndWait(model);
    triggerAndWait(model, "systemDriverPrint");
    ASSERT_EQ(rig.documentsPrinted.size(), 1u);
    // The document is the form's initial text and the second field the queue name.
    EXPECT_EQ(rig.documentsPrinted[0].first, "QZ Printer macOS\n中文打印测试");
    EXPECT_EQ(rig.documentsPrinted[0].second, "Q");
    EXPECT_TRUE(model.connection().isConnected());
    EXPECT_EQ(logMessages(model), QStringList({"Error: Please select a system printer",
                                               "Connected: " + QString::fromStdString(line.path()),
                                               "System print job submitted: Q"}));
}

TEST(AppModelSystemPrint, AFailureIsOneErrorLine) {
    ModelRig rig;
    AppEnvironment environment = rig.environment();
    // A driver print that throws; its message becomes the single Error line and the model ends
    // idle.
    environment.printDocument = [](const std::string&, const std::string&) {
        throw PrinterError::commandFailed("打印任务未被接受");
    };
    AppModel model(std::move(environment));
    model.connection().setSelectedPrinter("Q");
    model.printSystemDocument();
    model.waitUntilIdle();
    EXPECT_EQ(logMessages(model), QStringList({"Error: 打印任务未被接受"}));
    EXPECT_FALSE(model.progress().busy());
}

} // namespace
