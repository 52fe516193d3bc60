// The model's network printers and its status action, against the loopback test printer, a
// pseudo-terminal printer and the simulated USB bus.

#include "ModelTestSupport.h"
#include "PrintJobs.h"
#include "TestPrinter.h"

namespace {

using Replies = std::array<std::uint8_t, 4>;

TEST(AppModelNetwork, ConnectsToTheHostTypedAndPrintsOverIt) {
    TcpTestPrinter printer("::1");
    ModelRig rig;
    AppModel model(rig.environment());
    model.setTransportKind(static_cast<int>(AppModel::TransportKind::network));
    EXPECT_EQ(model.transportKind(), 3);
    model.setNetworkHost(QString::fromStdString(" " + printer.hostOption() + " "));
    model.setText("abc");
    model.trigger("textOnly"); // connects on demand
    ASSERT_TRUE(eventually([&] { return !model.isBusy(); }));
    EXPECT_TRUE(model.isConnected());
    const QStringList lines = logMessages(model);
    ASSERT_EQ(lines.size(), 2) << utf8(model.log());
    EXPECT_EQ(lines[0], "Connected: " + QString::fromStdString(printer.hostOption()));
    EXPECT_TRUE(lines[1].startsWith("Sent ")) << utf8(lines[1]);
    model.disconnect();
    EXPECT_EQ(printer.waitForJob(), PrintJobs::textJob(PrintJobs::TextJobKind::plainText, "abc"));
}

// Nothing to send is sent at once on every kind of channel, a CUPS queue's too (lp is never
// asked: it would refuse an empty job).
TEST(AppModelChannels, AnEmptyJobIsSentAtOnceOnEveryKindOfChannel) {
    TcpTestPrinter network("127.0.0.1");
    PtyTestPrinter serial;
    ModelRig rig;
    rig.serialPorts = {serial.path()};
    rig.bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    AppModel model(rig.environment());
    model.refresh();
    model.setSelectedPrinter("Receipt"); // the rig's lp does not exist
    model.setNetworkHost(QString::fromStdString(network.hostOption()));
    model.setHexInput("");
    for (const AppModel::TransportKind kind :
         {AppModel::TransportKind::serial, AppModel::TransportKind::usb,
          AppModel::TransportKind::cups, AppModel::TransportKind::network}) {
        SCOPED_TRACE(utf8(model.transportName(static_cast<int>(kind))));
        model.disconnect();
        model.setTransportKind(static_cast<int>(kind));
        model.setLog("");
        model.trigger("send");
        ASSERT_TRUE(eventually([&] { return !model.isBusy(); }));
        const QStringList lines = logMessages(model);
        ASSERT_EQ(lines.size(), 2) << utf8(model.log());
        EXPECT_TRUE(lines[0].startsWith("Connected: ")) << utf8(lines[0]);
        EXPECT_EQ(lines[1], "Sent 0 bytes: ");
    }
}

TEST(AppModelNetwork, AHostThatIsNoAddressOrRefusesIsOneErrorLine) {
    RefusingPort refusing;
    ModelRig rig;
    AppModel model(rig.environment());
    model.setTransportKind(3);
    model.connect();
    model.setNetworkHost(QString("127.0.0.1:%1").arg(refusing.port()));
    model.connect();
    EXPECT_FALSE(model.isConnected());
    EXPECT_EQ(
        logMessages(model),
        QStringList(
            {"Error: 网络打印机地址无效：",
             QString("Error: 无法连接网络打印机 127.0.0.1:%1：连接被拒绝").arg(refusing.port())}));
}

TEST(AppModelStatus, LogsTheConditionsInTheWindowLanguageAndGivesRepliesBack) {
    TcpTestPrinter printer("127.0.0.1");
    printer.responder().setReplies(Replies{0x1A, 0x32, 0x12, 0x7E});
    ModelRig rig;
    AppModel model(rig.environment());
    model.setTransportKind(3);
    model.setNetworkHost(QString::fromStdString(printer.hostOption()));
    model.trigger("printerStatus");
    EXPECT_TRUE(model.isConnected());
    EXPECT_EQ(logMessages(model).last(),
              QString("Printer status: Offline, Paper near end, Paper out (1A 32 12 7E)"));
    printer.responder().setReplies(StatusResponder::ready);
    model.setAppLanguage(AppLanguage::chinese);
    model.trigger("printerStatus");
    EXPECT_EQ(logMessages(model).last(), QString("打印机状态：就绪（12 12 12 12）"));

    // Replies to the window's own requests reach its log again.
    model.trigger("paperStatus");
    // (The reply and the line of the send that asked for it may come in either order.)
    EXPECT_TRUE(eventually([&] { return logMessages(model).contains(QString("接收：12")); }))
        << utf8(model.log());
}

TEST(AppModelStatus, OverSerialAndUSBAndWhenNothingAnswers) {
    PtyTestPrinter serialPrinter;
    serialPrinter.responder().setReplies(Replies{0x12, 0x12, 0x12, 0x1E});
    ModelRig rig;
    StatusResponder usbResponder;
    usbResponder.setReplies(Replies{0x1A, 0x16, 0x12, 0x12});
    rig.bus.add(SimulatedHIDDevice::printer(1, 2, 3))->answer = [&](const Bytes& written) {
        Bytes reply = usbResponder.feed(written);
        if (!reply.empty()) {
            reply.resize(64, 0x00); // a whole input report
        }
        return reply;
    };
    AppModel model(rig.environment());
    model.setTransportKind(0);
    model.setSelectedSerialPort(QString::fromStdString(serialPrinter.path()));
    model.trigger("printerStatus");
    EXPECT_EQ(logMessages(model).last(), QString("Printer status: Paper near end (12 12 12 1E)"));

    model.disconnect();
    model.refresh();
    model.setTransportKind(1);
    model.trigger("printerStatus");
    EXPECT_EQ(logMessages(model).last(),
              QString("Printer status: Offline, Cover open (1A 16 12 12)"));

    usbResponder.setReplies(std::nullopt);
    model.trigger("printerStatus");
    EXPECT_EQ(logMessages(model).last(),
              QString("Error: 打印机在 1 秒内没有回复状态查询 10 04 01"));
    EXPECT_TRUE(model.isConnected());
    EXPECT_FALSE(model.isBusy());
}

TEST(AppModelStatus, ACUPSQueueIsNotAsked) {
    ModelRig rig;
    AppModel model(rig.environment());
    model.setTransportKind(2);
    model.setSelectedPrinter("Receipts");
    model.trigger("printerStatus");
    EXPECT_FALSE(model.isConnected());
    EXPECT_EQ(logMessages(model),
              QStringList({"Error: CUPS 队列不能回传打印机状态，请改用 serial、usb 或 network"}));
}

} // namespace
