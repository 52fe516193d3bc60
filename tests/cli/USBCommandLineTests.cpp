// The USB parts of the command line (`list`, `--transport usb`) against the simulated bus.

#include "CommandLineInterface.h"
#include "SimulatedUSB.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Exit code and the text written to each stream by one in-process run.
struct RunResult {
    int status = 0;
    std::string out;
    std::string err;
};

// Unlike a run without a bus, the caller's bus is required, serial port listing is replaced by one
// that finds none, and the lp and lpstat paths lead nowhere, so a listing shows only the simulated
// devices.
RunResult run(SimulatedUSBBus& bus, const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    CommandLineEnvironment environment(out, err);
    environment.channels.usbPlatform = &bus;
    environment.channels.listSerialPorts = [] { return std::vector<std::string>{}; };
    environment.channels.lpstatPath = "/nonexistent/lpstat";
    environment.channels.lpPath = "/nonexistent/lp";
    // `tools` is reset to its empty value for every run.
    environment.tools = {};
    RunResult result;
    result.status = CommandLineInterface::run(arguments, environment);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Returns the lines under the heading up to and including the newline before the first blank line;
// with no heading it returns empty, and with no blank line the rest of the text, since `end` is
// npos.
std::string usbSection(const std::string& listing) {
    const std::string heading = "USB 设备：\n";
    const std::size_t start = listing.find(heading);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = listing.find("\n\n", start);
    return listing.substr(start + heading.size(), end - start - heading.size() + 1);
}

// The HID record with the same IDs and location as a bulk one is left out, a HID record with no
// name shows as "USB 设备", and locations print as eight hex digits, e.g. 0x14 as 00000014.
TEST(USBCommandLineTest, ListShowsBulkThenHIDDevicesOncePerId) {
    SimulatedUSBBus bus;
    bus.add(SimulatedUSBDevice::printer(0x0490, 0x0001, 0x14200000, "Label Printer"));
    bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14100000, "Thermal Printer"));
    bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x14100000, "Thermal Printer"));
    bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x14, ""));
    const RunResult listing = run(bus, {"list"});
    // Each line ends with the device's address, as --to takes it.
    EXPECT_EQ(usbSection(listing.out),
              "  Thermal Printer (0485:5741) [Bulk] [0485:5741:14100000]  usb:0485:5741@14100000\n"
              "  Label Printer (0490:0001) [Bulk] [0490:0001:14200000]  usb:0490:0001@14200000\n"
              "  USB 设备 (0485:5741) [HID] [0485:5741:00000014]  hid:0485:5741@00000014\n");

    // `doctor` prints the same section; an empty bus gives the single line "  无".
    SimulatedUSBBus empty;
    EXPECT_EQ(usbSection(run(empty, {"doctor"}).out), "  无\n");
}

// Exactly two writes are expected: the probe, then the whole job in one; `allReleased` checks that
// the device was let go after the run.
TEST(USBCommandLineTest, SendTextWritesTheTextJobToTheBulkPipe) {
    SimulatedUSBBus bus;
    auto printer = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14100000));
    const RunResult sent = run(bus, {"send-text", "--transport", "usb", "--vid", "0485", "--pid",
                                     "5741", "--text", "abc"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "打印数据已提交\n");
    EXPECT_EQ(printer->bytesWritten(0x01), CommandLineInterface::text({{"text", "abc"}}));
    ASSERT_EQ(printer->writes().size(), 2u) << "the probe, then the job in one write";
    EXPECT_TRUE(printer->allReleased());
}

// The vendor ID is given without its leading zero and still matches 0485.
TEST(USBCommandLineTest, SendTextGoesToAHIDPrinterAsReports) {
    SimulatedUSBBus bus;
    auto printer = bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x14100000));
    printer->maxOutputReportSize = 16;
    const RunResult sent = run(
        bus, {"send-text", "--transport", "usb", "--vid", "485", "--pid", "5741", "--text", "abc"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    Bytes expected = CommandLineInterface::text({{"text", "abc"}});
    // Rounds the job up to whole 16-byte reports with zeros, e.g. a 20-byte job is expected as 32
    // bytes in two reports.
    expected.resize((expected.size() + 15) / 16 * 16, 0);
    Bytes joined;
    for (const Bytes& report : printer->reports()) {
        EXPECT_EQ(report.size(), 16u);
        joined.insert(joined.end(), report.begin(), report.end());
    }
    EXPECT_EQ(joined, expected);
    EXPECT_TRUE(printer->allReleased());
}

// The HID record is added first and at another location, yet the bulk one is chosen and the HID
// device is never even opened.
TEST(USBCommandLineTest, ABulkRecordWinsOverAHIDRecordWithTheSameIds) {
    SimulatedUSBBus bus;
    auto hid = bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x11000000));
    auto bulk = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14100000));
    const RunResult sent =
        run(bus, {"self-test", "--transport", "usb", "--vid", "0485", "--pid", "5741"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(bulk->bytesWritten(0x01), (Bytes{0x12, 0x54}));
    EXPECT_TRUE(hid->reports().empty());
    EXPECT_EQ(hid->opens(), 0);
}

// A product ID that is on no device gives exit 1 and the "not found" line.
TEST(USBCommandLineTest, ReportsMissingAndFailingDevices) {
    SimulatedUSBBus bus;
    auto printer = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14100000));
    RunResult missing = run(
        bus, {"send-hex", "--hex", "1B40", "--transport", "usb", "--vid", "0485", "--pid", "5742"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "错误：找不到指定 USB 设备\n");

    // The next two writes fail with exclusive access; the error shows the IOReturn code in hex,
    // and the device must still be released.
    printer->failNextWrites(2, IOReturnCode::exclusiveAccess);
    RunResult busy = run(
        bus, {"send-hex", "--hex", "1B40", "--transport", "usb", "--vid", "0485", "--pid", "5741"});
    EXPECT_EQ(busy.status, 1);
    EXPECT_EQ(busy.err, "错误：USB 接口被其他驱动占用，无法写入，IOReturn=0xE00002C5\n");

    EXPECT_TRUE(printer->allReleased());
}

// Two identical printers: the vendor and product IDs reach only the first, the address with
// its location reaches either.
TEST(USBCommandLineTest, AnAddressWithALocationReachesTheSecondOfTwoIdenticalPrinters) {
    SimulatedUSBBus bus;
    auto first = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x01100000));
    auto second = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x01200000));
    const RunResult listing = run(bus, {"list"});
    // The listing offers the second printer by an address with its location.
    EXPECT_NE(listing.out.find("  usb:0485:5741@01200000\n"), std::string::npos) << listing.out;

    const RunResult sent = run(bus, {"self-test", "--to", "usb:0485:5741@01200000"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(second->bytesWritten(0x01), (Bytes{0x12, 0x54}));
    EXPECT_TRUE(first->bytesWritten(0x01).empty());

    // Without a location, and with a short vendor ID, the address matches the first printer.
    const RunResult anyOne = run(bus, {"self-test", "--to", "usb:485:5741"});
    EXPECT_EQ(anyOne.status, 0) << anyOne.err;
    EXPECT_EQ(first->bytesWritten(0x01), (Bytes{0x12, 0x54})) << "the first listed";

    // A location that no device has gives an error naming the whole address.
    const RunResult nowhere = run(bus, {"self-test", "--to", "usb:0485:5741@01300000"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "错误：找不到指定 USB 设备：usb:0485:5741@01300000\n");
    EXPECT_TRUE(first->allReleased());
    EXPECT_TRUE(second->allReleased());
}

// hid: reaches a printer's HID interface even where the combined list offers it as bulk.
TEST(USBCommandLineTest, AHIDAddressReachesTheHIDInterface) {
    // Bulk and HID share IDs and location; the `hid:` prefix alone picks the HID interface, and
    // its one report starts with the job's first byte.
    SimulatedUSBBus bus;
    auto bulk = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14100000));
    auto hid = bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x14100000));
    const RunResult sent = run(bus, {"self-test", "--to", "hid:0485:5741@14100000"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    ASSERT_EQ(hid->reports().size(), 1u);
    EXPECT_EQ(hid->reports()[0][0], 0x12);
    EXPECT_TRUE(bulk->bytesWritten(0x01).empty());
}

// Each row fails before reaching any device: exit 1, nothing on standard output and one error
// line.
TEST(USBCommandLineTest, AnAddressStandsForTheChannelOptionsAlone) {
    SimulatedUSBBus bus;
    const struct {
        std::vector<std::string> arguments;
        const char* errorLine;
    } rows[] = {
        /* 0*/ {{"self-test", "--to", "usb:0485:5741", "--transport", "usb"},
                "错误：--to 与 --transport 只能选一个\n"},
        /* 1*/
        {{"status", "--to", "lpt:1"},
         "错误：通道地址无效：lpt:1（以 serial:、usb:、hid:、tcp: 或 cups: 开头）\n"},
        /* 2*/
        {{"read-serial", "--to", "tcp:127.0.0.1"},
         "错误：read-serial 只读取串口：--to 应为 serial:设备路径\n"},
        /* 3*/
        {{"send-hex", "--hex", "12 54", "--to", "usb:zz:1"},
         "错误：通道地址无效：usb:zz:1（应为 usb:厂商ID:产品ID[@位置]）\n"},
    };
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        // Adds the row index to failure messages; it matches the number commented at each row.
        SCOPED_TRACE(row);
        const RunResult result = run(bus, rows[row].arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, rows[row].errorLine);
    }
}

} // namespace
