// The model's network printers and its status action, against the loopback test printer, a
// pseudo-terminal printer and the simulated USB bus.

#include "ModelTestSupport.h"
#include "PrintJobs.h"
#include "TestPrinter.h"

#include <QTimer>

namespace {

using Replies = std::array<std::uint8_t, 4>;

TEST(AppModelNetwork, ConnectsToTheHostTypedAndPrintsOverIt) {
    // Loopback printer on the IPv6 address; the host field is given with spaces around it, and the
    // model still connects.
    TcpTestPrinter printer("::1");
    ModelRig rig;
    AppModel model(rig.environment());
    model.connection().setKind(Kind::Network);
    model.connection().setNetworkHost(QString::fromStdString(" " + printer.hostOption() + " "));
    model.form().setText("abc");
    triggerAndWait(model, "textOnly"); // connects on demand
    EXPECT_TRUE(model.connection().isConnected());
    const QStringList lines = logMessages(model);
    ASSERT_EQ(lines.size(), 2) << utf8(model.log().text());
    EXPECT_EQ(lines[0], "Connected: " + QString::fromStdString(printer.hostOption()));
    EXPECT_TRUE(lines[1].startsWith("Sent ")) << utf8(lines[1]);
    model.connection().disconnect();
    // The printer's job, read after the disconnect, must equal the plain-text job built from the
    // form's text.
    EXPECT_EQ(printer.waitForJob(), PrintJobs::textJob(PrintJobs::TextJobKind::plainText, "abc"));
}

// Nothing to send is sent at once on every kind of channel, a CUPS queue's too (lp is never
// asked: it would refuse an empty job).
TEST(AppModelChannels, AnEmptyJobIsSentAtOnceOnEveryKindOfChannel) {
    TcpTestPrinter network("127.0.0.1");
    PtyTestPrinter serial;
    ModelRig rig;
    // One printer per channel kind: the pseudo-terminal as the serial port, a simulated USB
    // device, the CUPS queue Receipt and the loopback network printer.
    rig.serialPorts = {serial.path()};
    rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    refreshAndWait(model);
    model.connection().setSelectedPrinter("Receipt"); // the rig's lp does not exist
    model.connection().setNetworkHost(QString::fromStdString(network.hostOption()));
    model.form().setHexInput("");
    // Each kind is disconnected first so every send connects on demand and logs Connected, then a
    // Sent line for zero bytes.
    for (const Kind kind : {Kind::Serial, Kind::USB, Kind::CUPS, Kind::Network}) {
        SCOPED_TRACE(utf8(model.connection().kindName(kind)));
        model.connection().disconnect();
        model.connection().setKind(kind);
        model.log().clear();
        triggerAndWait(model, "send");
        const QStringList lines = logMessages(model);
        ASSERT_EQ(lines.size(), 2) << utf8(model.log().text());
        EXPECT_TRUE(lines[0].startsWith("Connected: ")) << utf8(lines[0]);
        EXPECT_EQ(lines[1], "Sent 0 bytes: ");
    }
}

TEST(AppModelNetwork, AHostThatIsNoAddressOrRefusesIsOneErrorLineInTheWindowsLanguage) {
    RefusingPort refusing;
    ModelRig rig;
    AppModel model(rig.environment());
    model.connection().setKind(Kind::Network);
    // The first connect has an empty host and reports an invalid address with nothing after the
    // colon; the second reaches a port that refuses; the third repeats it in Chinese.
    connectAndWait(model);
    model.connection().setNetworkHost(QString("127.0.0.1:%1").arg(refusing.port()));
    connectAndWait(model);
    model.language().setChoice(AppLanguage::chinese);
    connectAndWait(model);
    EXPECT_FALSE(model.connection().isConnected());
    EXPECT_EQ(
        logMessages(model),
        QStringList(
            {"Error: Invalid network printer address: ",
             QString("Error: Cannot connect to the network printer 127.0.0.1:%1: "
                     "the connection was refused")
                 .arg(refusing.port()),
             QString("错误：无法连接网络打印机 127.0.0.1:%1：连接被拒绝").arg(refusing.port())}));
}

TEST(AppModelStatus, LogsTheConditionsInTheWindowLanguageAndGivesRepliesBack) {
    TcpTestPrinter printer("127.0.0.1");
    // Four status replies, decoded into conditions and listed in English with the raw bytes after
    // them.
    printer.responder().setReplies(Replies{0x1A, 0x32, 0x12, 0x7E});
    ModelRig rig;
    AppModel model(rig.environment());
    model.connection().setKind(Kind::Network);
    model.connection().setNetworkHost(QString::fromStdString(printer.hostOption()));
    triggerAndWait(model, "printerStatus");
    EXPECT_TRUE(model.connection().isConnected());
    EXPECT_EQ(logMessages(model).last(),
              QString("Printer status: Offline, Paper near end, Paper out (1A 32 12 7E)"));
    // The ready replies, 12 four times, log as ready, here in Chinese.
    printer.responder().setReplies(StatusResponder::ready);
    model.language().setChoice(AppLanguage::chinese);
    triggerAndWait(model, "printerStatus");
    EXPECT_EQ(logMessages(model).last(), QString("打印机状态：就绪（12 12 12 12）"));

    // Replies to the window's own requests reach its log again.
    model.trigger("paperStatus");
    // (The reply and the line of the send that asked for it may come in either order.)
    EXPECT_TRUE(eventually([&] { return logMessages(model).contains(QString("接收：12")); }))
        << utf8(model.log().text());
}

TEST(AppModelStatus, OverSerialAndUSBAndWhenNothingAnswers) {
    PtyTestPrinter serialPrinter;
    serialPrinter.responder().setReplies(Replies{0x12, 0x12, 0x12, 0x1E});
    ModelRig rig;
    StatusResponder usbResponder;
    usbResponder.setReplies(Replies{0x1A, 0x16, 0x12, 0x12});
    // The HID device answers each write through the responder, padding any non-empty reply to 64
    // bytes.
    rig.bus.add(SimulatedHIDDevice::printer(1, 2, 3))->answer = [&](const Bytes& written) {
        Bytes reply = usbResponder.feed(written);
        if (!reply.empty()) {
            reply.resize(64, 0x00); // a whole input report
        }
        return reply;
    };
    AppModel model(rig.environment());
    model.connection().setKind(Kind::Serial);
    model.connection().setSelectedSerialPort(QString::fromStdString(serialPrinter.path()));
    triggerAndWait(model, "printerStatus");
    EXPECT_EQ(logMessages(model).last(), QString("Printer status: Paper near end (12 12 12 1E)"));

    model.connection().disconnect();
    // The USB device is found by a refresh after the serial channel is closed.
    refreshAndWait(model);
    model.connection().setKind(Kind::USB);
    triggerAndWait(model, "printerStatus");
    EXPECT_EQ(logMessages(model).last(),
              QString("Printer status: Offline, Cover open (1A 16 12 12)"));

    // A printer that never answers: the question waits on the channel's worker, and the
    // window's thread goes on meanwhile.
    usbResponder.setReplies(std::nullopt);
    model.trigger("printerStatus");
    bool fired = false;
    // A zero-delay timer that fires shows the event loop ran while the status request waited.
    QTimer::singleShot(0, [&] { fired = true; });
    EXPECT_TRUE(eventually([&] { return fired; }));
    EXPECT_FALSE(logMessages(model).last().startsWith("Error")) << "still waiting for a reply";
    model.waitUntilIdle();
    // Once idle, the unanswered request ends as an Error line, while the connection stays and the
    // job is not busy.
    EXPECT_TRUE(logMessages(model).last().startsWith("Error: ")) << utf8(logMessages(model).last());
    EXPECT_TRUE(model.connection().isConnected());
    EXPECT_FALSE(model.progress().busy());
}

TEST(AppModelStatus, ACUPSQueueIsNotAsked) {
    ModelRig rig;
    AppModel model(rig.environment());
    model.connection().setKind(Kind::CUPS);
    model.connection().setSelectedPrinter("Receipts");
    // Status is refused for a CUPS queue before any connection is made, with one Error line.
    triggerAndWait(model, "printerStatus");
    EXPECT_FALSE(model.connection().isConnected());
    EXPECT_EQ(logMessages(model),
              QStringList({"Error: A CUPS queue cannot report the printer's status; use a "
                           "serial, USB or network channel"}));
}

} // namespace
