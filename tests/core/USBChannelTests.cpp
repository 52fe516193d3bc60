// The USB bulk and HID channels and the device listings, on the simulated bus.

#include "ErrorOf.h"
#include "PrinterError.h"
#include "ReceivedChunks.h"
#include "SimulatedUSB.h"
#include "USBBulkTransport.h"
#include "USBDevices.h"
#include "USBHIDTransport.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace {

using namespace std::chrono_literals;

// Endpoint addresses for the interface tables below. In USB addressing the top bit 0x80 marks an
// IN endpoint, so 0x82 is IN while 0x01 and 0x02 are OUT. The default simulated printer's output
// is checked at printerOut.
constexpr std::uint8_t vendorOut = 0x02;
constexpr std::uint8_t printerOut = 0x01;
constexpr std::uint8_t printerIn = 0x82;

// Bulk endpoint descriptions with a 64-byte packet size, for building interface tables inline.
USBEndpoint bulkOut(std::uint8_t address) {
    return {address, USBDirection::out, USBTransferType::bulk, 64};
}
USBEndpoint bulkIn(std::uint8_t address) {
    return {address, USBDirection::in, USBTransferType::bulk, 64};
}

// The two record builders differ only in kind. The name defaults to "Thermal Printer", and an
// empty name makes displayName fall back to "USB 设备", as the cases below show.
USBDeviceInfo bulkRecord(std::int64_t vendor, std::int64_t product, std::int64_t location,
                         std::string name = "Thermal Printer") {
    return {vendor, product, std::move(name), location, USBDeviceKind::bulk};
}

USBDeviceInfo hidRecord(std::int64_t vendor, std::int64_t product, std::int64_t location,
                        std::string name = "Thermal Printer") {
    return {vendor, product, std::move(name), location, USBDeviceKind::hid};
}

/// Collects what send() reports.
struct ProgressLog {
    // Each progress report is recorded as a (written, total) pair, in the order send() makes them.
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    // The lambda captures this, so the log must outlive any send that was given its reporter.
    SendProgress reporter() {
        return
            [this](std::size_t written, std::size_t total) { calls.emplace_back(written, total); };
    }
};

// ---- Records and listings ---------------------------------------------------------------

TEST(USBDeviceInfoTest, IdAndDisplayNameFormats) {
    struct Case {
        USBDeviceInfo record;
        std::string id;
        std::string displayName;
    };
    // The id is vendor:product:location in uppercase hex, padded to 4, 4 and 8 digits, while wider
    // values print in full: 0x12345 gives "12345" and 0x123456789 gives "123456789". The display
    // name leaves out the location and adds the kind in brackets.
    const Case cases[] = {
        {bulkRecord(0x0485, 0x5741, 0x14), "0485:5741:00000014",
         "Thermal Printer (0485:5741) [Bulk]"},
        {hidRecord(0x485, 0x5741, 0x14, ""), "0485:5741:00000014", "USB 设备 (0485:5741) [HID]"},
        {bulkRecord(0x1, 0xABCD, 0x14200000, "打印机"), "0001:ABCD:14200000",
         "打印机 (0001:ABCD) [Bulk]"},
        {bulkRecord(0x12345, 0x5, 0x123456789), "12345:0005:123456789",
         "Thermal Printer (12345:0005) [Bulk]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.record.id(), c.id);
        EXPECT_EQ(c.record.displayName(), c.displayName);
    }
    // Same id, different kind: not the same record.
    EXPECT_EQ(bulkRecord(1, 2, 3).id(), hidRecord(1, 2, 3).id());
    // Records compare equal only when their kinds match as well as their ids.
    EXPECT_NE(bulkRecord(1, 2, 3), hidRecord(1, 2, 3));
    // Two equal bulk records collapse into one set entry and the HID record stays, which leaves 2.
    const std::unordered_set<USBDeviceInfo> set{bulkRecord(1, 2, 3), bulkRecord(1, 2, 3),
                                                hidRecord(1, 2, 3)};
    EXPECT_EQ(set.size(), 2u);
    // Equal records hash equally, which unordered_set relies on.
    EXPECT_EQ(std::hash<USBDeviceInfo>{}(bulkRecord(1, 2, 3, "x")),
              std::hash<USBDeviceInfo>{}(bulkRecord(1, 2, 3, "x")));
    // The kind text must match exactly: "bulk" in lower case gives nullopt.
    EXPECT_EQ(usbDeviceKindFromText("HID"), USBDeviceKind::hid);
    EXPECT_EQ(usbDeviceKindFromText("Bulk"), USBDeviceKind::bulk);
    EXPECT_EQ(usbDeviceKindFromText("bulk"), std::nullopt);
}

// The bulk list is sorted by id string, and only the first device with a given id is kept. A
// device without a vendor ID is left out, and one without a location is listed with location 0.
TEST(USBListingTest, BulkListIsSortedByIdAndDeduplicated) {
    SimulatedUSBBus bus;
    bus.add(SimulatedUSBDevice::printer(0x0490, 1, 0x14000000, "C"));
    bus.add(SimulatedUSBDevice::printer(0x0485, 1, 0x14000000, "A"));
    bus.add(SimulatedUSBDevice::printer(0x048F, 1, 0x14000000, "B"));
    bus.add(SimulatedUSBDevice::printer(0x0485, 1, 0x14000000, "A again"));
    // After add, the device's fields can be reset to make it report no vendor ID.
    auto noVendor = bus.add(SimulatedUSBDevice::printer(0x0500, 1, 1));
    noVendor->vendorID.reset();
    auto noLocation = bus.add(SimulatedUSBDevice::printer(0x0600, 1, 0, "Nowhere"));
    noLocation->locationID.reset();

    const std::vector<USBDeviceInfo> devices = USBBulkTransport::listDevices(bus);
    ASSERT_EQ(devices.size(), 4u);
    // Of the two devices sharing 0485:0001:14000000, the one added first ("A") is kept and "A
    // again" is dropped.
    EXPECT_EQ(devices[0], bulkRecord(0x0485, 1, 0x14000000, "A"));
    EXPECT_EQ(devices[1].id(), "048F:0001:14000000");
    EXPECT_EQ(devices[2].id(), "0490:0001:14000000");
    EXPECT_EQ(devices[3].id(), "0600:0001:00000000");
    // A device left out of the list still had exactly one reference taken during listing, and it
    // was given back.
    EXPECT_TRUE(noVendor->allReleased());
    EXPECT_EQ(noVendor->referencesTaken(), 1);
}

// The HID list sorts by id but keeps devices with equal ids in the order they were added, so
// "first" stays ahead of "second".
TEST(USBListingTest, HIDListIsSortedButKeepsRepeatedIds) {
    SimulatedUSBBus bus;
    bus.add(SimulatedHIDDevice::printer(0x0490, 1, 7, "Keyboard"));
    bus.add(SimulatedHIDDevice::printer(0x0485, 1, 7, "first"));
    bus.add(SimulatedHIDDevice::printer(0x0485, 1, 7, "second"));
    const std::vector<USBDeviceInfo> devices = USBHIDTransport::listDevices(bus);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].product, "first");
    EXPECT_EQ(devices[1].product, "second");
    // "Keyboard" sorts last because 0490 comes after 0485, whatever its name.
    EXPECT_EQ(devices[2].product, "Keyboard");
    EXPECT_EQ(devices[2].kind, USBDeviceKind::hid);

    // With HID enumeration unavailable, listing gives an empty list rather than an error.
    bus.setHIDAvailable(false);
    EXPECT_TRUE(USBHIDTransport::listDevices(bus).empty());
}

// The bulk records come first, sorted. Then come HID records whose id matches no bulk one: "Same
// printer" shares Bulk A's id and is dropped, while "Other port" differs by location and stays.
TEST(USBListingTest, CombinedListIsBulkThenHIDKeepingTheFirstOfEachId) {
    SimulatedUSBBus bus;
    bus.add(SimulatedUSBDevice::printer(0x0490, 1, 0x11000000, "Bulk B"));
    bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x11000000, "Bulk A"));
    bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x11000000, "Same printer"));
    bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x12000000, "Other port"));
    bus.add(SimulatedHIDDevice::printer(0x0001, 2, 0, "Keyboard"));

    // allUSBDevices merges the bulk and HID listings of the same bus.
    const std::vector<USBDeviceInfo> devices = allUSBDevices(bus);
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0], bulkRecord(0x0485, 0x5741, 0x11000000, "Bulk A"));
    EXPECT_EQ(devices[1], bulkRecord(0x0490, 1, 0x11000000, "Bulk B"));
    // HID records follow in their own order, without sorting the whole list again.
    EXPECT_EQ(devices[2], hidRecord(0x0001, 2, 0, "Keyboard"));
    // The HID part is sorted on its own: the id starting 0001 comes before 0485, although both
    // follow the bulk records.
    EXPECT_EQ(devices[3], hidRecord(0x0485, 0x5741, 0x12000000, "Other port"));
}

// A device whose only interface is HID class 3 with interrupt pipes is kept out of the bulk
// listing. A hub of class 9 with just an interrupt IN pipe still appears, so the bulk listing
// drops HID-only devices but not devices without an OUT pipe.
TEST(USBListingTest, AHIDOnlyPrinterIsListedAndOpenedAsHID) {
    SimulatedUSBBus bus;
    auto usb = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x11000000, "HID Printer"));
    usb->interfaces = {{0,
                        3,
                        {{0x81, USBDirection::in, USBTransferType::interrupt, 64},
                         {0x02, USBDirection::out, USBTransferType::interrupt, 64}}}};
    auto hid = bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x11000000, "HID Printer"));
    auto hub = bus.add(SimulatedUSBDevice::printer(0x05E3, 0x0608, 0x11100000, "Hub"));
    hub->interfaces = {{0, 9, {{0x81, USBDirection::in, USBTransferType::interrupt, 1}}}};

    EXPECT_EQ(USBBulkTransport::listDevices(bus),
              std::vector<USBDeviceInfo>{bulkRecord(0x05E3, 0x0608, 0x11100000, "Hub")})
        << "a hub still appears; the HID-only printer does not";
    const std::vector<USBDeviceInfo> all = allUSBDevices(bus);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], hidRecord(0x0485, 0x5741, 0x11000000, "HID Printer"));

    // openUSBChannel picks the transport by the record's kind, so this HID record opens an HID
    // channel.
    auto channel = openUSBChannel(bus, all[1]);
    channel->send({0x1B, 0x40});
    ASSERT_EQ(hid->reports().size(), 1u);
    // The job starts at byte 0 of the report, so its second byte 0x40 is at index 1.
    EXPECT_EQ(hid->reports()[0][1], 0x40);
    EXPECT_EQ(usb->totalClaims(), 0) << "the bulk channel never touched it";
}

// ---- Bulk channel: opening --------------------------------------------------------------

TEST(USBBulkOpenTest, ClaimsOnlyThePrinterClassInterface) {
    // Interface 0 has vendor class 0xFF, interface 1 has printer class 7, and interface 2 has
    // class 3 with only an IN pipe. Opening claims interface 1 alone, clears a halt on each of its
    // two pipes once, and keeps the claim until close.
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14000000));
    device->interfaces = {{0, 0xFF, {bulkOut(vendorOut), bulkIn(0x83)}},
                          {1, 7, {bulkOut(printerOut), bulkIn(printerIn)}},
                          {2, 3, {bulkIn(0x84)}}};

    auto channel = USBBulkTransport::open(bus, bulkRecord(0x0485, 0x5741, 0x14000000));
    EXPECT_EQ(channel->displayName(), "Thermal Printer (0485:5741) [Bulk]");
    EXPECT_EQ(device->claims(0), 0) << "an interface of another class keeps its driver";
    EXPECT_EQ(device->claims(1), 1);
    EXPECT_EQ(device->releases(1), 0);
    EXPECT_EQ(device->claims(2), 0) << "an interface without an OUT pipe is left to its driver";
    EXPECT_EQ(device->clearHalts(printerOut), 1);
    EXPECT_EQ(device->clearHalts(printerIn), 1);

    // Job bytes go to the printer interface's OUT pipe, never to the vendor interface's pipe.
    channel->send({1, 2, 3});
    EXPECT_EQ(device->bytesWritten(printerOut), (Bytes{1, 2, 3}));
    EXPECT_TRUE(device->bytesWritten(vendorOut).empty());
    // close() releases the claim made at open, once.
    channel->close();
    EXPECT_TRUE(device->allReleased());
    EXPECT_EQ(device->releases(1), 1);
}

// Without a class-7 interface, the first interface with an OUT pipe that is not HID is used. An
// interrupt OUT is taken when there is no bulk one, while an isochronous OUT is passed over.
// Reading runs only when the chosen interface also has an IN pipe.
TEST(USBBulkOpenTest, WithoutAPrinterInterfaceTakesTheFirstOtherOneButNeverHID) {
    struct Case {
        const char* name;
        std::vector<USBInterfaceDescription> interfaces;
        std::uint8_t expectedOut;
        bool reading;
    };
    const USBEndpoint interruptOut{0x03, USBDirection::out, USBTransferType::interrupt, 8};
    const USBEndpoint isoOut{0x05, USBDirection::out, USBTransferType::isochronous, 8};
    // In the third case the HID interface comes first and is skipped, even though it has an OUT
    // pipe. The vendor interface after it has both pipes, so reading is on.
    const Case cases[] = {
        {"interrupt-only OUT", {{0, 0xFF, {isoOut, interruptOut}}}, 0x03, false},
        {"two vendor interfaces",
         {{0, 0xFF, {bulkOut(0x02)}}, {1, 0xFF, {bulkOut(0x04)}}},
         0x02,
         false},
        {"a HID interface with an OUT pipe comes first",
         {{0, 3, {interruptOut, bulkIn(0x81)}}, {1, 0xFF, {bulkOut(0x04), bulkIn(0x82)}}},
         0x04,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedUSBBus bus;
        auto device = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
        device->interfaces = c.interfaces;
        auto channel = USBBulkTransport::open(bus, bulkRecord(1, 2, 3));
        EXPECT_EQ(channel->isReading(), c.reading);
        channel->send({0x1B, 0x40});
        EXPECT_EQ(device->bytesWritten(c.expectedOut), (Bytes{0x1B, 0x40}));
        // Only the chosen interface is claimed.
        EXPECT_EQ(device->totalClaims(), 1);
        channel.reset(); // destroying the channel closes it
        EXPECT_TRUE(device->allReleased());
    }
}

// Each case makes open fail at a different step and expects one openFailed message that carries
// the IOReturn code. After any failure, nothing may be left claimed, open or being read.
TEST(USBBulkOpenTest, FailuresLeaveNothingOpen) {
    struct Case {
        const char* name;
        std::function<void(SimulatedUSBDevice&)> setUp;
        PrinterError expected;
    };
    const Case cases[] = {
        {"probe refused",
         [](SimulatedUSBDevice& d) {
             // The zero-length probe write is refused with exclusiveAccess, and the error reads as
             // the interface being held by another driver. The extra vendor interface checks that
             // a second claim would also be given back.
             d.interfaces.push_back({1, 0xFF, {bulkOut(0x05)}}); // a second claim to give back
             d.failNextWrites(1, IOReturnCode::exclusiveAccess);
         },
         PrinterError::openFailed("USB 接口被其他驱动占用，无法写入，IOReturn=0xE00002C5")},
        {"device not opened",
         [](SimulatedUSBDevice& d) { d.openStatus = IOReturnCode::notPrivileged; },
         PrinterError::openFailed("无法打开 USB 设备，IOReturn=0xE00002C1")},
        {"interfaces not listed",
         [](SimulatedUSBDevice& d) { d.interfaceListStatus = IOReturnCode::noDevice; },
         PrinterError::openFailed("无法枚举 USB 接口，IOReturn=0xE00002C0")},
        {"no OUT pipe",
         [](SimulatedUSBDevice& d) {
             // An interface with only an IN pipe gives no output endpoint, even with printer class
             // 7.
             d.interfaces = {{0, 7, {bulkIn(0x81)}}};
         },
         PrinterError::openFailed("USB 设备没有可用的批量输出端点")},
        {"only a HID interface",
         [](SimulatedUSBDevice& d) {
             // An HID interface with an interrupt OUT is not used as a bulk output, so the error
             // is the same as having no OUT pipe.
             d.interfaces = {{0, 3, {{0x01, USBDirection::out, USBTransferType::interrupt, 64}}}};
         },
         PrinterError::openFailed("USB 设备没有可用的批量输出端点")},
        {"printer interface busy",
         [](SimulatedUSBDevice& d) {
             // Claiming the printer interface, interface 0 of the default device, is refused with
             // exclusiveAccess.
             d.claimRefusals = {{0, IOReturnCode::exclusiveAccess}};
         },
         PrinterError::openFailed("USB 打印接口正被其他程序或驱动占用，IOReturn=0xE00002C5")},
        {"printer interface busy, a vendor interface free",
         [](SimulatedUSBDevice& d) {
             // With the printer interface busy, a free vendor interface placed ahead of it and an
             // HID one after it are not used instead: open fails on the busy printer interface.
             d.interfaces.insert(d.interfaces.begin(), {1, 0xFF, {bulkOut(0x02)}});
             d.interfaces.push_back(
                 {2, 3, {{0x03, USBDirection::out, USBTransferType::interrupt, 8}}});
             d.claimRefusals = {{0, IOReturnCode::exclusiveAccess}};
         },
         PrinterError::openFailed("USB 打印接口正被其他程序或驱动占用，IOReturn=0xE00002C5")},
        {"no access to the printer interface",
         [](SimulatedUSBDevice& d) {
             // A claim refused with notPrivileged gets its own wording, distinct from the busy
             // case.
             d.claimRefusals = {{0, IOReturnCode::notPrivileged}};
         },
         PrinterError::openFailed("无法占用 USB 打印接口，IOReturn=0xE00002C1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedUSBBus bus;
        // A device with the same vendor and product sits at another location, so open must match
        // on location to reach the one under test.
        bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x22000000, "Other"));
        auto device = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14000000));
        c.setUp(*device);
        EXPECT_EQ(
            errorOf([&] { USBBulkTransport::open(bus, bulkRecord(0x0485, 0x5741, 0x14000000)); }),
            c.expected);
        // Exactly one reference is taken whichever step fails. At most one close happens, since
        // some failures come before the device is opened.
        EXPECT_EQ(device->referencesTaken(), 1);
        EXPECT_TRUE(device->allReleased());
        EXPECT_LE(device->closes(), 1);
        EXPECT_EQ(device->reads(), 0);
        // Nothing went anywhere: the probe is the only write an open makes, after a claim.
        for (const SimulatedWrite& write : device->writes()) {
            EXPECT_TRUE(write.bytes.empty());
        }
        EXPECT_EQ(device->claims(1), 0) << "no other interface is tried";
        EXPECT_EQ(device->claims(2), 0);
    }
}

// With both a vendor and a printer interface present, only the printer one is claimed. When the
// probe then fails, the claim is released and the device closed, each exactly once.
TEST(USBBulkOpenTest, ProbeFailureReleasesEveryClaimOnce) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    device->interfaces = {{0, 0xFF, {bulkOut(vendorOut)}},
                          {1, 7, {bulkOut(printerOut), bulkIn(printerIn)}}};
    // A printer that takes not even the zero-length probe is worded as such, not as busy.
    device->failNextWrites(1, IOReturnCode::timeout);
    const auto error = errorOf([&] { USBBulkTransport::open(bus, bulkRecord(1, 2, 3)); });
    ASSERT_TRUE(error.has_value());
    // A probe timeout is reported as the printer taking no data within 1 second, matching the
    // probe's 1000 ms wait seen in the send test.
    EXPECT_EQ(error->message(), "USB 打印机 1 秒内没有接收数据，IOReturn=0xE00002D6");
    EXPECT_EQ(device->opens(), 1);
    EXPECT_EQ(device->closes(), 1);
    EXPECT_EQ(device->claims(0), 0);
    EXPECT_EQ(device->claims(1), 1);
    EXPECT_EQ(device->releases(1), 1);
    EXPECT_EQ(device->reads(), 0) << "no read loop starts on a failed open";
}

// Two devices share vendor and product, and only the location tells them apart.
TEST(USBBulkOpenTest, FindsTheDeviceByVendorProductAndLocation) {
    SimulatedUSBBus bus;
    auto left = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14100000));
    auto right = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14200000));
    auto nowhere = bus.add(SimulatedUSBDevice::printer(0x0485, 0x5742, 0));
    // This device reports no location.
    nowhere->locationID.reset();

    // The channel is a temporary and is destroyed at the end of this statement, which releases the
    // device, as the final loop checks.
    USBBulkTransport::open(bus, bulkRecord(0x0485, 0x5741, 0x14200000))->send({9});
    EXPECT_TRUE(left->writes().empty());
    EXPECT_EQ(right->bytesWritten(printerOut), Bytes{9});
    // A record with location 0 matches a device that reports none.
    USBBulkTransport::open(bus, bulkRecord(0x0485, 0x5742, 0))->send({8});
    EXPECT_EQ(nowhere->bytesWritten(printerOut), Bytes{8});

    for (const auto& device : {left, right, nowhere}) {
        EXPECT_TRUE(device->allReleased());
    }
}

// A record listed before the device went away gives deviceNotFound with that record's display
// name. The HID record with an empty name shows the fallback "USB 设备".
TEST(USBBulkOpenTest, DeviceUnpluggedAfterListingIsNotFound) {
    SimulatedUSBBus bus;
    auto device =
        bus.add(SimulatedUSBDevice::printer(0x0485, 0x5741, 0x14000000, "Thermal Printer"));
    const std::vector<USBDeviceInfo> devices = USBBulkTransport::listDevices(bus);
    ASSERT_EQ(devices.size(), 1u);
    device->unplug();
    EXPECT_EQ(
        errorOf([&] { USBBulkTransport::open(bus, devices[0]); }),
        PrinterError::deviceNotFound("USB 设备已断开或不可见：Thermal Printer (0485:5741) [Bulk]"));
    EXPECT_EQ(errorOf([&] { openUSBChannel(bus, hidRecord(0x0485, 0x5741, 0x14000000, "")); }),
              PrinterError::deviceNotFound("USB 设备已断开或不可见：USB 设备 (0485:5741) [HID]"));
    EXPECT_TRUE(device->allReleased());
}

// ---- Bulk channel: sending, reading, closing ---------------------------------------------

TEST(USBBulkSendTest, WritesTheJobInPiecesEachWaitingAtMostHalfASecond) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    // Removing the IN endpoint leaves an OUT-only interface, so no read loop runs.
    device->interfaces[0].endpoints.pop_back(); // OUT only
    auto channel = USBBulkTransport::open(bus, bulkRecord(1, 2, 3));

    Bytes job(100000);
    for (std::size_t i = 0; i < job.size(); ++i) {
        job[i] = static_cast<std::uint8_t>(i * 7);
    }
    ProgressLog progress;
    channel->send(job, progress.reporter());
    channel->send({});
    const std::vector<SimulatedWrite> writes = device->writes();
    // 100000 bytes in 16384-byte pieces is 6 full pieces plus 1696 bytes, so 7 pieces. With the
    // probe made at open that is 8 writes. The empty job adds none.
    ASSERT_EQ(writes.size(), 8u) << "the probe and seven pieces; nothing for an empty job";
    EXPECT_TRUE(writes[0].bytes.empty());
    // The probe waits up to 1000 ms, while each job piece waits at most 500 ms.
    EXPECT_EQ(writes[0].timeoutMs, 1000u);
    for (std::size_t i = 1; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].bytes.size(), i < 7 ? 16384u : 100000u - 6 * 16384u);
        EXPECT_GT(writes[i].timeoutMs, 0u);
        EXPECT_LE(writes[i].timeoutMs, 500u) << "a stop request is seen within half a second";
    }
    EXPECT_EQ(device->bytesWritten(printerOut), job);
    ASSERT_FALSE(progress.calls.empty());
    // The last progress report has the written count equal to the total.
    EXPECT_EQ(progress.calls.back(), std::make_pair(job.size(), job.size()));
}

TEST(USBBulkSendTest, ASlowPrinterGetsTheWholeJobAndAStoppedOneAFailureWithTheCount) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    auto channel = USBBulkTransport::open(bus, bulkRecord(1, 2, 3));
    Bytes job(50000);
    for (std::size_t i = 0; i < job.size(); ++i) {
        job[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }

    // Each wait ends with part of a piece taken: that is progress, and the rest follows.
    device->takeAtMostPerWrite(3000);
    ProgressLog progress;
    channel->send(job, progress.reporter());
    EXPECT_EQ(device->bytesWritten(printerOut), job);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.back(), std::make_pair(job.size(), job.size()));

    // A printer that stops taking data: the job ends there, nothing is sent twice.
    SimulatedUSBBus otherBus;
    auto stopping = otherBus.add(SimulatedUSBDevice::printer(1, 2, 3));
    // The third argument sets the stall limit to 300 ms, and the failure message shows it as 0.3
    // seconds.
    auto other = USBBulkTransport::open(otherBus, bulkRecord(1, 2, 3), 300ms);
    stopping->stopTakingAfter(20000);
    EXPECT_EQ(errorOf([&] { other->send(job); }),
              PrinterError::writeFailed("USB 批量写入失败（打印机已接收 20000/50000 字节）：打印机 "
                                        "0.3 秒内没有接收任何数据，IOReturn=0xE00002D6"));
    // Exactly the first 20000 bytes arrive, once each.
    EXPECT_EQ(stopping->bytesWritten(printerOut), Bytes(job.begin(), job.begin() + 20000));
}

// The stall limit runs from the last byte the printer took: a transfer cut off with part of it
// taken does not start a fresh limit of its own (on a real USB stack a printer that stopped in
// the middle of a piece once failed only after two whole limits).
TEST(USBBulkSendTest, TheStallLimitRunsFromTheLastByteTaken) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    constexpr auto limit = 600ms;
    auto channel = USBBulkTransport::open(bus, bulkRecord(1, 2, 3), limit);
    device->letPartialWritesWait();
    // The printer stops after 8192 bytes, halfway through the first 16384-byte piece.
    device->stopTakingAfter(8192); // half of the first piece
    const auto start = std::chrono::steady_clock::now();
    const auto error = errorOf([&] { channel->send(Bytes(100000, 1)); });
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->message().starts_with("USB 批量写入失败（打印机已接收 8192/100000 字节）"))
        << error->message();
    // The printer took its last byte at once; the limit and at most one wait of half a second
    // later the send has failed (a generous margin for a busy machine on top).
    EXPECT_GE(took, limit);
    // longestWait bounds one wait inside send, so the send fails within the stall limit plus that
    // wait, with a margin on top.
    EXPECT_LT(took, limit + PrinterTransport::longestWait + 1s);
}

TEST(USBBulkSendTest, FailuresSayHowFarTheJobGotAndLeaveTheChannelOpen) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    auto channel = USBBulkTransport::open(bus, bulkRecord(1, 2, 3));
    // The next write is refused with pipeStalled, so a one-byte job fails with 0/1 bytes taken.
    device->failNextWrites(1, IOReturnCode::pipeStalled);
    EXPECT_EQ(errorOf([&] { channel->send({1}); }),
              PrinterError::writeFailed(
                  "USB 批量写入失败（打印机已接收 0/1 字节），IOReturn=0xE000404F"));
    // A wait that ends with nothing taken is no failure as long as the printer takes the job
    // within the stall limit.
    device->failNextWrites(1, IOReturnCode::timeout);
    channel->send(Bytes(40000, 1));
    EXPECT_EQ(device->bytesWritten(printerOut), Bytes(40000, 1));
    channel->send({7}); // a failed send leaves the channel open
    EXPECT_EQ(device->writes().back().bytes, Bytes{7});

    // A second close() does nothing more: the device is closed once in all.
    channel->close();
    channel->close();
    EXPECT_EQ(errorOf([&] { channel->send({1}); }), PrinterError::notConnected());
    // After close, even an empty job fails with notConnected, although an empty job on an open
    // channel writes nothing.
    EXPECT_EQ(errorOf([&] { channel->send({}); }), PrinterError::notConnected());
    EXPECT_EQ(device->closes(), 1);
    EXPECT_TRUE(device->allReleased());
}

TEST(USBBulkReadTest, DeliversEveryChunkWhileAHandlerIsSetAndStopsOnClose) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    device->queueInput({0xAA}); // arrives before the holder listens: dropped
    auto channel = USBBulkTransport::open(bus, bulkRecord(1, 2, 3));
    ASSERT_TRUE(channel->isReading());
    // A second read means the early chunk was taken by the first read and thrown away, since no
    // handler was set.
    ASSERT_TRUE(device->waitForReads(2)) << "the early chunk was read (and dropped)";

    ReceivedChunks received;
    channel->setReceiveHandler(received.handler());
    device->queueInput({1, 2});
    device->queueInput({3});
    // 5000 bytes come in as two chunks, 4096 and 904, so one read takes at most 4096 bytes.
    device->queueInput(Bytes(5000, 4)); // more than one read takes
    ASSERT_TRUE(received.waitFor(4));
    channel->close();
    EXPECT_FALSE(channel->isReading());
    const int readsAtClose = device->reads();
    device->queueInput({5}); // the reader has ended: nothing takes it

    std::lock_guard lock(received.mutex);
    ASSERT_EQ(received.chunks.size(), 4u);
    EXPECT_EQ(received.chunks[0], (Bytes{1, 2}));
    EXPECT_EQ(received.chunks[1], (Bytes{3}));
    EXPECT_EQ(received.chunks[2], Bytes(4096, 4));
    EXPECT_EQ(received.chunks[3], Bytes(904, 4));
    // Chunks are delivered on the reader thread, not the thread that opened the channel.
    EXPECT_NE(received.threads[0], std::this_thread::get_id());
    // No read happened after close(), so the input queued afterwards stays unread.
    EXPECT_EQ(device->reads(), readsAtClose) << "the read loop ended with close()";
    EXPECT_TRUE(device->allReleased());
}

// Without an IN pipe no read loop starts, and close() returns at once instead of waiting for one.
TEST(USBBulkReadTest, NoReadLoopAndNoWaitWithoutAnInPipe) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    device->interfaces[0].endpoints.pop_back();
    auto channel = USBBulkTransport::open(bus, bulkRecord(1, 2, 3));
    EXPECT_FALSE(channel->isReading());
    const auto start = std::chrono::steady_clock::now();
    channel->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms)
        << "close() waits only for a running read loop";
    EXPECT_EQ(device->reads(), 0);
    EXPECT_TRUE(device->allReleased());
}

// Unplugging ends the read loop, and the next send fails with the noDevice code. Nothing had been
// queued, so the handler never ran.
TEST(USBBulkReadTest, UnplugEndsTheReadLoopAndFailsTheNextSend) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
    auto channel = USBBulkTransport::open(bus, bulkRecord(1, 2, 3));
    ReceivedChunks received;
    channel->setReceiveHandler(received.handler());
    device->unplug();
    EXPECT_TRUE(waitUntil([&] { return !channel->isReading(); }))
        << "a gone device is not read again and again";
    EXPECT_EQ(errorOf([&] { channel->send({1}); }),
              PrinterError::writeFailed(
                  "USB 批量写入失败（打印机已接收 0/1 字节），IOReturn=0xE00002C0"));
    channel->close();
    EXPECT_TRUE(device->allReleased());
    EXPECT_EQ(received.count(), 0u);
}

// The handler runs on the reader thread and either closes its channel or destroys it through the
// owning pointer. Either way it must run only once, even though two chunks are queued, and the
// device must end up released.
TEST(USBReadTest, TheReceiveHandlerMayCloseOrDropItsChannel) {
    // A holder that reacts to a reply by closing or releasing the channel, on the reader thread.
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "drop" : "close");
        SimulatedUSBBus bus;
        auto device = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
        auto hid = bus.add(SimulatedHIDDevice::printer(1, 2, 3));
        std::unique_ptr<PrinterTransport> bulkChannel =
            USBBulkTransport::open(bus, bulkRecord(1, 2, 3));
        std::unique_ptr<PrinterTransport> hidChannel =
            USBHIDTransport::open(bus, hidRecord(1, 2, 3));
        std::atomic<int> calls{0};
        auto handlerFor = [&](std::unique_ptr<PrinterTransport>& channel) {
            // channel is captured by reference, so dropping resets the very pointer the test
            // holds.
            return [&calls, &channel, drop](const Bytes&) {
                ++calls;
                if (drop) {
                    channel.reset();
                } else {
                    channel->close();
                }
            };
        };
        bulkChannel->setReceiveHandler(handlerFor(bulkChannel));
        hidChannel->setReceiveHandler(handlerFor(hidChannel));
        device->queueInput({1});
        device->queueInput({2});
        hid->queueInputReport({1});
        hid->queueInputReport({2});
        ASSERT_TRUE(device->waitForClose());
        ASSERT_TRUE(hid->waitForClose());
        // The closed mark is set before the device is released, and no handler runs after it.
        EXPECT_EQ(calls, 2) << "one delivery each, nothing after the close";
        EXPECT_TRUE(device->allReleased());
        EXPECT_TRUE(hid->allReleased());
        // After the drop case these pointers are already null, and resetting them again is
        // harmless.
        bulkChannel.reset();
        hidChannel.reset();
    }
}

TEST(USBReadTest, AHandlerThatClosesItsChannelWaitsForASendInProgress) {
    // The reply comes while the main thread is still writing a job: closing on the reader thread
    // must not release the device under that write.
    for (const bool hid : {false, true}) {
        SCOPED_TRACE(hid ? "HID" : "bulk");
        SimulatedUSBBus bus;
        std::shared_ptr<SimulatedDevice> device;
        std::unique_ptr<PrinterTransport> channel;
        std::function<void()> queueReply;
        std::atomic<bool> replied{false};
        auto closeOnReply = [&](const Bytes&) {
            replied = true;
            channel->close();
        };
        if (hid) {
            auto hidDevice = bus.add(SimulatedHIDDevice::printer(1, 2, 3));
            auto opened = USBHIDTransport::open(bus, hidRecord(1, 2, 3));
            opened->setReceiveHandler(closeOnReply);
            queueReply = [hidDevice] { hidDevice->queueInputReport({9}); };
            device = hidDevice;
            channel = std::move(opened);
        } else {
            auto usbDevice = bus.add(SimulatedUSBDevice::printer(1, 2, 3));
            auto opened = USBBulkTransport::open(bus, bulkRecord(1, 2, 3));
            opened->setReceiveHandler(closeOnReply);
            queueReply = [usbDevice] { usbDevice->queueInput({9}); };
            device = usbDevice;
            channel = std::move(opened);
        }

        // The held write goes through when the device's hold ends (2 s), never released by the
        // test: a close that did not wait would release the device in that time.
        device->holdWrites();
        // The send runs on another thread, so the reply can arrive while its write is held.
        auto sending = std::async(std::launch::async, [&] {
            return errorOf([&] { channel->send({1, 2}); });
        });
        ASSERT_TRUE(device->waitForHeldWrite());
        queueReply();
        ASSERT_TRUE(waitUntil([&] { return replied.load(); }));
        // The held write ends when the device's 2 s hold runs out, so 10 s leaves a wide margin.
        ASSERT_EQ(sending.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(sending.get(), std::nullopt) << "the job went out";
        ASSERT_TRUE(device->waitForClose());
        EXPECT_EQ(device->closes(), 1);
        // The device was not released while the write was still in progress: close() waited for
        // it.
        EXPECT_FALSE(device->releasedDuringWrite());
        channel.reset();
    }
}

// ---- HID channel -------------------------------------------------------------------------

TEST(USBHIDSendTest, CutsJobsIntoZeroPaddedReports) {
    struct Case {
        std::optional<std::int64_t> maxOutputReportSize;
        std::size_t jobSize;
        std::size_t reportSize;
        std::size_t reports;
    };
    // The report size is the device's largest output report. It is 64 when the device gives none,
    // and 0 is raised to 1. The job fills ceil(size / report) reports, so 3 bytes in 2-byte
    // reports make 2 reports, the last padded with one zero.
    const Case cases[] = {
        {64, 150, 64, 3}, // the last report: bytes 128 to 149, then 42 zero bytes
        {64, 128, 64, 2}, // exactly two full reports, nothing added
        {std::nullopt, 65, 64, 2}, {0, 3, 1, 3}, {1, 3, 1, 3}, {2, 3, 2, 2}, {8, 8, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "size " << c.maxOutputReportSize.value_or(-1) << " job " << c.jobSize);
        SimulatedUSBBus bus;
        auto device = bus.add(SimulatedHIDDevice::printer(1, 2, 3));
        device->maxOutputReportSize = c.maxOutputReportSize;
        auto channel = USBHIDTransport::open(bus, hidRecord(1, 2, 3));
        EXPECT_EQ(channel->reportSize(), c.reportSize);
        Bytes job(c.jobSize);
        for (std::size_t i = 0; i < job.size(); ++i) {
            job[i] = static_cast<std::uint8_t>(i + 1);
        }
        channel->send(job);

        const std::vector<Bytes> reports = device->reports();
        ASSERT_EQ(reports.size(), c.reports);
        Bytes joined;
        for (const Bytes& report : reports) {
            EXPECT_EQ(report.size(), c.reportSize);
            joined.insert(joined.end(), report.begin(), report.end());
        }
        Bytes expected = job;
        // The expected bytes are the job followed by zeros up to a whole number of reports.
        expected.resize(c.reports * c.reportSize, 0);
        EXPECT_EQ(joined, expected);
    }
}

TEST(USBHIDSendTest, StopsAtTheFirstRefusedReport) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedHIDDevice::printer(1, 2, 3));
    auto channel = USBHIDTransport::open(bus, hidRecord(1, 2, 3));
    // The second report is refused with notResponding. The first was taken, so the failure reports
    // 64 of 192 bytes.
    device->refuseReport(2, IOReturnCode::notResponding);
    Bytes job(64 * 3);
    job[0] = 1;
    job[64] = 2;
    job[128] = 3;
    EXPECT_EQ(errorOf([&] { channel->send(job); }),
              PrinterError::writeFailed(
                  "USB HID 写入失败（打印机已接收 64/192 字节），IOReturn=0xE00002ED"));
    ASSERT_EQ(device->reports().size(), 1u);
    EXPECT_EQ(device->reports()[0][0], 1);
    // Two reports were offered, the accepted first and the refused second. The third was never
    // sent.
    EXPECT_EQ(device->reportsOffered(), 2) << "the third report is not sent";

    channel->send({4}); // still open
    EXPECT_EQ(device->reports().back()[0], 4);
    // An empty job sends no report.
    channel->send({});
    EXPECT_EQ(device->reports().size(), 2u);
    channel->close();
    channel->close();
    EXPECT_EQ(errorOf([&] { channel->send({}); }), PrinterError::notConnected());
    EXPECT_EQ(device->closes(), 1);
    EXPECT_TRUE(device->allReleased());
}

TEST(USBHIDOpenTest, FailuresLeaveNothingOpen) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedHIDDevice::printer(0x0485, 0x5741, 0x14000000));
    // Opening the HID device fails with exclusiveAccess. The open is not counted and nothing stays
    // held.
    device->openStatus = IOReturnCode::exclusiveAccess;
    const USBDeviceInfo record = hidRecord(0x0485, 0x5741, 0x14000000);
    EXPECT_EQ(errorOf([&] { USBHIDTransport::open(bus, record); }),
              PrinterError::openFailed("无法打开 USB HID 设备，IOReturn=0xE00002C5"));
    EXPECT_EQ(device->opens(), 0);
    EXPECT_TRUE(device->allReleased());

    // A record whose location matches no device gives deviceNotFound, named with the default
    // "Thermal Printer".
    EXPECT_EQ(
        errorOf([&] { USBHIDTransport::open(bus, hidRecord(0x0485, 0x5741, 0x15000000)); }),
        PrinterError::deviceNotFound("USB 设备已断开或不可见：Thermal Printer (0485:5741) [HID]"));
    // When HID devices cannot be enumerated, opening fails with its own message, which carries no
    // IOReturn code.
    bus.setHIDAvailable(false);
    EXPECT_EQ(errorOf([&] { USBHIDTransport::open(bus, record); }),
              PrinterError::openFailed("无法枚举 USB HID 设备"));

    // Location 0 matches a device without one.
    SimulatedUSBBus other;
    auto nowhere = other.add(SimulatedHIDDevice::printer(1, 2, 0));
    nowhere->locationID.reset();
    // The device also reports no input report size, and open still works.
    nowhere->maxInputReportSize.reset();
    USBHIDTransport::open(other, hidRecord(1, 2, 0))->send({1});
    EXPECT_EQ(nowhere->reports().size(), 1u);
    EXPECT_TRUE(nowhere->allReleased());
}

TEST(USBHIDReadTest, ReportsArriveOnTheReaderThread) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedHIDDevice::printer(1, 2, 3));
    device->queueInputReport({0xEE}); // before the handler is set: dropped
    auto channel = USBHIDTransport::open(bus, hidRecord(1, 2, 3));
    // A second read means the early report was taken and dropped, since no handler was set.
    ASSERT_TRUE(device->waitForReads(2)) << "the early report was read (and dropped)";
    ReceivedChunks received;
    channel->setReceiveHandler(received.handler());
    device->queueInputReport({1, 2, 3});
    device->queueInputReport({4});
    ASSERT_TRUE(received.waitFor(2));
    channel->close();
    EXPECT_FALSE(channel->isReading());
    device->queueInputReport({5}); // the reader has ended: nothing takes it
    std::lock_guard lock(received.mutex);
    ASSERT_EQ(received.chunks.size(), 2u);
    // Each input report arrives as its own chunk, keeping its length.
    EXPECT_EQ(received.chunks[0], (Bytes{1, 2, 3}));
    EXPECT_EQ(received.chunks[1], (Bytes{4}));
    EXPECT_NE(received.threads[0], std::this_thread::get_id());
    EXPECT_TRUE(device->allReleased());
}

TEST(USBHIDReadTest, UnplugStopsReadingAndFailsTheNextSend) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedHIDDevice::printer(1, 2, 3));
    auto channel = USBHIDTransport::open(bus, hidRecord(1, 2, 3));
    device->unplug();
    EXPECT_TRUE(waitUntil([&] { return !channel->isReading(); }));
    // After unplugging, a 100-byte job fails with none taken and the noDevice code, and the
    // channel can still be closed.
    EXPECT_EQ(errorOf([&] { channel->send(Bytes(100, 1)); }),
              PrinterError::writeFailed(
                  "USB HID 写入失败（打印机已接收 0/100 字节），IOReturn=0xE00002C0"));
    channel->close();
    EXPECT_TRUE(device->allReleased());
}

TEST(USBHIDSendTest, AReportTheDeviceDoesNotTakeIsOfferedAgainUntilTheStallLimit) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedHIDDevice::printer(1, 2, 3));
    auto channel = USBHIDTransport::open(bus, hidRecord(1, 2, 3), 300ms);
    // The device stops accepting reports, so the first report is offered again and again until the
    // 300 ms stall limit runs out.
    device->stopTakingReports();
    EXPECT_EQ(errorOf([&] { channel->send(Bytes(200, 5)); }),
              PrinterError::writeFailed("USB HID 写入失败（打印机已接收 0/200 字节）：打印机 0.3 "
                                        "秒内没有接收任何数据，IOReturn=0xE00002D6"));
    EXPECT_GT(device->reportsOffered(), 1) << "the first report, offered again";
    EXPECT_TRUE(device->reports().empty());
}

TEST(USBHIDOpenTest, ReportSizesBeyondTheSystemLimitAreRefused) {
    struct Case {
        std::optional<std::int64_t> output;
        std::optional<std::int64_t> input;
        std::optional<PrinterError> expected;
    };
    // 16384 bytes is the largest report size accepted. An output or input report above it is
    // refused before the device is opened, so opens stays 0. The input case, 1 << 30, is
    // 1073741824 bytes.
    const Case cases[] = {
        {16384, 16384, std::nullopt},
        {16385, 64,
         PrinterError::openFailed("USB HID 设备的输出报告过大：16385 字节，超过 16384 字节的上限")},
        {64, std::int64_t{1} << 30,
         PrinterError::openFailed(
             "USB HID 设备的输入报告过大：1073741824 字节，超过 16384 字节的上限")},
    };
    for (const Case& c : cases) {
        SimulatedUSBBus bus;
        auto device = bus.add(SimulatedHIDDevice::printer(1, 2, 3));
        device->maxOutputReportSize = c.output;
        device->maxInputReportSize = c.input;
        std::unique_ptr<USBHIDTransport> channel;
        EXPECT_EQ(errorOf([&] { channel = USBHIDTransport::open(bus, hidRecord(1, 2, 3)); }),
                  c.expected);
        if (channel) {
            channel->send({1});
            // With the largest output size, a one-byte job is padded to one 16384-byte report.
            EXPECT_EQ(device->reports().at(0).size(), 16384u);
            channel.reset();
        }
        EXPECT_EQ(device->opens(), c.expected ? 0 : 1);
        EXPECT_TRUE(device->allReleased());
    }
}

TEST(USBReadTest, AHandlerThatThrowsLosesOnlyItsChunk) {
    SimulatedUSBBus bus;
    auto device = bus.add(SimulatedHIDDevice::printer(1, 2, 3));
    auto channel = USBHIDTransport::open(bus, hidRecord(1, 2, 3));
    ReceivedChunks received;
    // The wrapper throws for the chunk {1} and passes any other chunk on to the recording handler.
    channel->setReceiveHandler([&received, inner = received.handler()](const Bytes& bytes) {
        if (bytes == Bytes{1}) {
            throw std::runtime_error("the holder failed");
        }
        inner(bytes);
    });
    device->queueInputReport({1});
    device->queueInputReport({2});
    ASSERT_TRUE(received.waitFor(1));
    // The exception costs only the chunk it was thrown for: the reader keeps running and delivers
    // {2}.
    EXPECT_TRUE(channel->isReading());
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.chunks, std::vector<Bytes>{Bytes{2}});
}

} // namespace
