// The pure parts of the Linux USB access: locations, HID report descriptors, status codes.

#include "LinuxUSBPlatform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <libusb-1.0/libusb.h>

namespace {

// Each expected value puts the bus number in the top byte, then one port per nibble below it,
// first hop first. Bus 3 behind ports 1, 4 and 2 gives 0x03, then 1, 4, 2, then zeros: 0x03142000.
// Only six port nibbles fit, so a seventh port is dropped, and port 16 shows as 0xF.
TEST(LinuxUSBLocationTest, BusInTheTopByteAndOnePortPerNibble) {
    struct Case {
        int bus;
        std::vector<int> ports;
        std::int64_t location;
    };
    const Case cases[] = {
        {1, {}, 0x01000000},        // a root hub
        {1, {2}, 0x01200000},       // port 2 of bus 1
        {1, {3}, 0x01300000},       // the same model one port further
        {3, {1, 4, 2}, 0x03142000}, // behind two hubs
        {0x14, {2}, 0x14200000},
        {2, {1, 2, 3, 4, 5, 6, 7}, 0x02123456}, // deeper than six levels: the rest is cut
        {1, {16}, 0x01F00000},                  // a root hub port above 15
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinuxUSB::locationID(c.bus, c.ports), c.location) << "bus " << c.bus;
    }
}

// Each descriptor is parsed from raw bytes and compared field by field. A case expecting
// std::nullopt has bytes that end before an item does, and there the parser must give no sizes at
// all rather than a partial count.
TEST(LinuxUSBReportDescriptorTest, FindsTheLargestReportOfEachKind) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> descriptor;
        std::optional<LinuxUSB::ReportSizes> sizes;
    };
    const Case cases[] = {
        {"8-byte input, 32-byte output",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x95, 0x20,
          0x91, 0x02, 0xC0},
         LinuxUSB::ReportSizes{8, 32, false}},
        {"numbered reports: the largest per ID counts",
         {0x85, 0x01, 0x75, 0x08, 0x95, 0x10, 0x91, 0x02,  // ID 1: 16 bytes out
          0x85, 0x02, 0x95, 0x3F, 0x91, 0x02,              // ID 2: 63 bytes out
          0x95, 0x01, 0x91, 0x02,                          // ID 2: one byte more, 64
          0x85, 0x03, 0x75, 0x01, 0x95, 0x05, 0x81, 0x02}, // ID 3: 5 bits in, 1 byte
         LinuxUSB::ReportSizes{1, 64, true}},
        {"push and pop keep the globals",
         {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x40, 0x91, 0x02, 0xB4, 0x91, 0x02},
         LinuxUSB::ReportSizes{0, 68, false}},
        {"two-byte report count and a long item",
         {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x96, 0x00, 0x01, 0x91, 0x02},
         LinuxUSB::ReportSizes{0, 256, false}},
        {"no output report",
         {0x75, 0x08, 0x95, 0x02, 0x81, 0x02},
         LinuxUSB::ReportSizes{2, 0, false}},
        {"cut off inside an item", {0x75, 0x08, 0x96, 0x00}, std::nullopt},
        {"cut off inside a long item", {0xFE}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LinuxUSB::ReportSizes> sizes =
            LinuxUSB::parseReportDescriptor(c.descriptor.data(), c.descriptor.size());
        // Stops the case when only one side has a value, so the lines below never read an empty
        // optional.
        ASSERT_EQ(sizes.has_value(), c.sizes.has_value());
        if (sizes) {
            EXPECT_EQ(sizes->input, c.sizes->input);
            EXPECT_EQ(sizes->output, c.sizes->output);
            EXPECT_EQ(sizes->usesReportIDs, c.sizes->usesReportIDs);
        }
    }
}

// Each row is checked twice, once through the libusb error and once through the errno, so the two
// mappings must agree. LIBUSB_ERROR_IO and LIBUSB_ERROR_OTHER share a code, and EXDEV, which has
// no row of its own, must land on that same code.
TEST(LinuxUSBStatusTest, MapsLibusbAndErrnoValuesToIOReturnCodes) {
    struct Case {
        int libusbError;
        int errnoValue;
        IOReturn status;
    };
    const Case cases[] = {
        {LIBUSB_SUCCESS, 0, 0},
        {LIBUSB_ERROR_ACCESS, EACCES, 0xE00002C1},
        {LIBUSB_ERROR_BUSY, EBUSY, 0xE00002C5},
        {LIBUSB_ERROR_NO_DEVICE, ENODEV, 0xE00002C0},
        {LIBUSB_ERROR_TIMEOUT, ETIMEDOUT, 0xE00002D6},
        {LIBUSB_ERROR_PIPE, EPIPE, 0xE000404F},
        {LIBUSB_ERROR_NOT_FOUND, ENOENT, 0xE00002F0},
        {LIBUSB_ERROR_NO_MEM, ENOMEM, 0xE00002BD},
        {LIBUSB_ERROR_INVALID_PARAM, EINVAL, 0xE00002C2},
        {LIBUSB_ERROR_NOT_SUPPORTED, ENOTTY, 0xE00002C7},
        {LIBUSB_ERROR_OVERFLOW, EOVERFLOW, 0xE00002E8},
        {LIBUSB_ERROR_INTERRUPTED, EINTR, 0xE00002EB},
        {LIBUSB_ERROR_IO, EIO, 0xE00002BC},
        {LIBUSB_ERROR_OTHER, EXDEV, 0xE00002BC},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinuxUSB::statusForLibusbError(c.libusbError), c.status) << c.libusbError;
        EXPECT_EQ(LinuxUSB::statusForErrno(c.errnoValue), c.status) << c.errnoValue;
    }
    // 0xE00002C5, expected above for LIBUSB_ERROR_BUSY and EBUSY, is also the text form of
    // IOReturnCode::exclusiveAccess.
    EXPECT_EQ(ioReturnText(IOReturnCode::exclusiveAccess), "IOReturn=0xE00002C5");
}

} // namespace
