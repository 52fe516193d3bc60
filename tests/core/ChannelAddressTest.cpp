// The one text form of a channel: each kind read and written back, and what is no address.

#include "ChannelAddress.h"
#include "ErrorOf.h"
#include "PrinterError.h"

#include <gtest/gtest.h>

namespace {

// Each row is read, its target compared, written back, and read again. The rows that set `written`
// show how the written form differs from the input: the default baud 115200 is dropped (row 2),
// the location is padded to eight hex digits (row 5), hex digits are written upper case (row 7),
// and the default port 9100 is added (row 8).
TEST(ChannelAddress, EachKindReadsAndWritesBack) {
    const struct {
        const char* text;
        ChannelAddress::Target target;
        const char* written; // nullptr: as read
    } rows[] = {
        /* 0*/ {"serial:/dev/ttyUSB0", SerialChannel{"/dev/ttyUSB0", 115200}, nullptr},
        /* 1*/ {"serial:/dev/ttyS0?baud=9600", SerialChannel{"/dev/ttyS0", 9600}, nullptr},
        /* 2*/
        {"serial:/dev/ttyS0?baud=115200", SerialChannel{"/dev/ttyS0", 115200}, "serial:/dev/ttyS0"},
        /* 3*/
        {"serial:/dev/odd?name?baud=115200", SerialChannel{"/dev/odd?name", 115200}, nullptr},
        /* 4*/
        {"usb:0485:5741", USBAddress{USBDeviceKind::bulk, 0x485, 0x5741, std::nullopt}, nullptr},
        /* 5*/
        {"usb:485:5741@1200000", USBAddress{USBDeviceKind::bulk, 0x485, 0x5741, 0x01200000},
         "usb:0485:5741@01200000"},
        /* 6*/
        {"hid:0416:5011@01400000", USBAddress{USBDeviceKind::hid, 0x416, 0x5011, 0x01400000},
         nullptr},
        /* 7*/
        {"usb:ffff:FFFE", USBAddress{USBDeviceKind::bulk, 0xFFFF, 0xFFFE, std::nullopt},
         "usb:FFFF:FFFE"},
        /* 8*/ {"tcp:192.168.1.50", NetworkAddress{"192.168.1.50", 9100}, "tcp:192.168.1.50:9100"},
        /* 9*/ {"tcp:[::1]:9101", NetworkAddress{"::1", 9101}, nullptr},
        /*10*/ {"tcp:printer.local:9100", NetworkAddress{"printer.local", 9100}, nullptr},
        /*11*/ {"cups:Receipt", ChannelAddress::Queue{"Receipt"}, nullptr},
        /*12*/ {"cups:", ChannelAddress::Queue{""}, nullptr},
    };
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        SCOPED_TRACE(row);
        const ChannelAddress address = ChannelAddress::parse(rows[row].text);
        // Targets are compared with == inside EXPECT_TRUE, so a mismatch reports the row but not
        // the two values.
        EXPECT_TRUE(address.target == rows[row].target);
        // A null `written` means the text must come back exactly as it was read.
        EXPECT_EQ(address.text(), rows[row].written ? rows[row].written : rows[row].text);
        // Reading the written text again must give the same target, so every text() in these rows
        // can be parsed again.
        EXPECT_TRUE(ChannelAddress::parse(address.text()).target == address.target);
    }
}

// An unknown scheme, or a known one in the wrong case (row 3), gets the message listing the
// prefixes. A known scheme with a bad body gets that scheme's own form, and tcp errors quote only
// the part after "tcp:".
TEST(ChannelAddress, WhatIsNoAddressIsOneClearError) {
    const struct {
        const char* text;
        const char* message;
    } rows[] = {
        /* 0*/ {"", "通道地址无效：（以 serial:、usb:、hid:、tcp: 或 cups: 开头）"},
        /* 1*/
        {"/dev/ttyUSB0",
         "通道地址无效：/dev/ttyUSB0（以 serial:、usb:、hid:、tcp: 或 cups: 开头）"},
        /* 2*/ {"lpt:1", "通道地址无效：lpt:1（以 serial:、usb:、hid:、tcp: 或 cups: 开头）"},
        /* 3*/
        {"USB:0485:5741",
         "通道地址无效：USB:0485:5741（以 serial:、usb:、hid:、tcp: 或 cups: 开头）"},
        /* 4*/ {"serial:", "通道地址无效：serial:（应为 serial:设备路径[?baud=波特率]）"},
        /* 5*/
        {"serial:/dev/ttyS0?baud=fast",
         "通道地址无效：serial:/dev/ttyS0?baud=fast（应为 serial:设备路径[?baud=波特率]）"},
        /* 6*/
        {"serial:/dev/ttyS0?speed=9600",
         "通道地址无效：serial:/dev/ttyS0?speed=9600（应为 serial:设备路径[?baud=波特率]）"},
        /* 7*/ {"usb:0485", "通道地址无效：usb:0485（应为 usb:厂商ID:产品ID[@位置]）"},
        /* 8*/ {"usb:10000:1", "通道地址无效：usb:10000:1（应为 usb:厂商ID:产品ID[@位置]）"},
        /* 9*/ {"usb:0485:5741@", "通道地址无效：usb:0485:5741@（应为 usb:厂商ID:产品ID[@位置]）"},
        /*10*/ {"hid:0485:-1", "通道地址无效：hid:0485:-1（应为 hid:厂商ID:产品ID[@位置]）"},
        /*11*/ {"usb:0x485:5741", "通道地址无效：usb:0x485:5741（应为 usb:厂商ID:产品ID[@位置]）"},
        /*12*/ {"tcp:", "网络打印机地址无效："},
        /*13*/ {"tcp:host:0", "网络打印机地址无效：host:0"},
    };
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        SCOPED_TRACE(row);
        // ASSERT_TRUE inside the loop returns from the whole test, so the later rows are not
        // checked once one row fails to fail.
        const auto error = errorOf([&] { ChannelAddress::parse(rows[row].text); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), PrinterError::Kind::invalidArgument);
        EXPECT_EQ(error->message(), rows[row].message);
    }
}

// Port 0 is no printer's port, but an address to listen on may ask for any free one.
TEST(ChannelAddress, OnlyAnAddressToListenOnTakesPortZero) {
    EXPECT_EQ(NetworkAddress::parseListening("127.0.0.1:0"), (NetworkAddress{"127.0.0.1", 0}));
    EXPECT_EQ(NetworkAddress::parseListening("[::1]:0"), (NetworkAddress{"::1", 0}));
    EXPECT_EQ(NetworkAddress::parseListening("0.0.0.0"), (NetworkAddress{"0.0.0.0", 9100}));
    // These still fail when listening: a port above 65535, an empty port, an empty host and a
    // negative port.
    for (const char* text : {"host:65536", "host:", ":9100", "host:-1"}) {
        const auto error = errorOf([&] { NetworkAddress::parseListening(text); });
        ASSERT_TRUE(error.has_value()) << text;
        EXPECT_EQ(error->message(), std::string("网络打印机地址无效：") + text);
    }
    // Unlike parseListening, parse refuses port 0.
    EXPECT_TRUE(errorOf([] { NetworkAddress::parse("host:0"); }).has_value());
}

// A listed USB device always writes its location as eight hex digits. A serial channel at the
// default baud leaves the baud out, and a queue name is kept as given, non-ASCII included.
TEST(ChannelAddress, ListedDevicesGetTheirWholeAddress) {
    EXPECT_EQ(ChannelAddress::of({0x485, 0x5741, "Printer", 0x14, USBDeviceKind::bulk}).text(),
              "usb:0485:5741@00000014");
    EXPECT_EQ(ChannelAddress::of({0x416, 0x5011, "", 0x01400000, USBDeviceKind::hid}).text(),
              "hid:0416:5011@01400000");
    EXPECT_EQ(ChannelAddress::of(SerialChannel{"/dev/ttyACM0", 115200}).text(),
              "serial:/dev/ttyACM0");
    EXPECT_EQ(ChannelAddress::ofQueue("打印机-1").text(), "cups:打印机-1");
}

} // namespace
