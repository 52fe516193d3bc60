// Every area of the core words its failures in both languages: one representative failure of
// each, provoked for real, with the exact Chinese the command line prints (unchanged) and the
// exact English the window shows when the user chose English.

#include "ChannelAddress.h"
#include "ChannelSystem.h"
#include "DataUtils.h"
#include "DeviceCatalogue.h"
#include "ErrorOf.h"
#include "NetworkAddress.h"
#include "NormalPrint.h"
#include "PictureEncoders.h"
#include "PictureJob.h"
#include "PrinterError.h"
#include "PrinterSettingsCommands.h"
#include "PrinterStatus.h"
#include "RasterImagePrint.h"
#include "SimulatedUSB.h"
#include "StatusQuery.h"
#include "TemporaryDirectory.h"
#include "USBBulkTransport.h"
#include "USBDevices.h"
#include "USBHIDTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Kind = PrinterError::Kind;

// Every simulated printer and every device record use these three numbers, so a channel opened
// from `record` finds the device on the bus; the messages print the first two as "0485:5741".
constexpr std::int64_t vendor = 0x0485;
constexpr std::int64_t product = 0x5741;
constexpr std::int64_t location = 0x01200000;

// The name is the only part a row changes: row 34 passes a Chinese name that reappears in the
// message, and row 50 passes an empty one, for which the message says "USB device" instead.
USBDeviceInfo record(USBDeviceKind kind, std::string name = "Thermal Printer") {
    return {vendor, product, std::move(name), location, kind};
}

/// Opens the bulk channel to a printer on a bus of its own, after `setUp` prepared the device.
std::function<void()> openBulk(std::function<void(SimulatedUSBDevice&)> setUp) {
    // `setUp` is captured by copy and the bus is built inside the call, so each row runs on a
    // fresh bus and no fault set by one row leaks into another.
    return [setUp] {
        SimulatedUSBBus bus;
        // The device is prepared before the open, so the faults it is given hit the open itself;
        // the opened channel is thrown away because only a failure matters here.
        setUp(*bus.add(SimulatedUSBDevice::printer(vendor, product, location)));
        USBBulkTransport::open(bus, record(USBDeviceKind::bulk));
    };
}

/// Opens the HID channel to a printer on a bus of its own, after `setUp` prepared the bus.
std::function<void()> openHID(std::function<void(SimulatedUSBBus&, SimulatedHIDDevice&)> setUp) {
    // Same shape as `openBulk`, but `setUp` also gets the bus, because row 51 makes the bus's HID
    // listing unavailable rather than changing the device.
    return [setUp] {
        SimulatedUSBBus bus;
        setUp(bus, *bus.add(SimulatedHIDDevice::printer(vendor, product, location)));
        USBHIDTransport::open(bus, record(USBDeviceKind::hid));
    };
}

/// Sends `job` over a channel of that kind opened with `stallLimit`, after `act` set the
/// device's behaviour; `stopped` asks the send to stop before it starts.
template <typename Device>
std::function<void()> sendJob(Bytes job, std::function<void(Device&)> act,
                              std::chrono::milliseconds stallLimit = 10s, bool stopped = false) {
    // Everything is captured by copy, so the closure stays valid after the table row that built it
    // goes away.
    return [=] {
        SimulatedUSBBus bus;
        auto device = bus.add(Device::printer(vendor, product, location));
        // The channel kind follows the template type: `SimulatedHIDDevice` gives a HID record, any
        // other device type a bulk record.
        const USBDeviceKind kind =
            std::is_same_v<Device, SimulatedHIDDevice> ? USBDeviceKind::hid : USBDeviceKind::bulk;
        // The channel is opened before `act` runs, so the device's faults hit the send and not the
        // open. Row 40 sets `failNextWrites` before the open and gets an open failure; row 42 sets
        // it after the open and gets a write failure.
        auto channel = openUSBChannel(bus, record(kind), stallLimit);
        act(*device);
        // With `stopped` true the token is already stopped when the send begins; row 45 expects
        // the send to give up at 0 of 3 bytes with "cancelled".
        std::stop_source stop;
        if (stopped) {
            stop.request_stop();
        }
        channel->send(job, {}, stop.get_token());
    };
}

/// Asks a bulk printer for its status, waiting `perReply` for each answer; `answer` is how the
/// printer replies (not at all when empty); `withInPipe` false leaves the IN endpoint out.
std::function<void()> askBulk(std::chrono::milliseconds perReply,
                              std::function<Bytes(const Bytes&)> answer = {},
                              bool withInPipe = true) {
    // `answer` is assigned even when it is empty, which is how a row asks for no reply at all.
    return [=] {
        SimulatedUSBBus bus;
        auto device = bus.add(SimulatedUSBDevice::printer(vendor, product, location));
        device->answer = answer;
        // Dropping the last endpoint of the first interface leaves the channel without a way back;
        // row 49 expects the query to fail because no IN endpoint is left.
        if (!withInPipe) {
            device->interfaces[0].endpoints.pop_back();
        }
        auto channel = USBBulkTransport::open(bus, record(USBDeviceKind::bulk));
        // `perReply` shows up in the wording: rows 46 and 47 expect 200 to be said in milliseconds
        // and 1000 as "1 second".
        queryStatus(*channel, perReply);
    };
}

/// A machine with the simulated bus, no CUPS queue and no default queue.
class BusOnlySystem final : public ChannelSystem {
public:
    // `schedulerRunning` is the only thing that varies. Row 33 builds this system with `false` so
    // that asking for the default queue fails.
    explicit BusOnlySystem(bool schedulerRunning) : schedulerRunning_(schedulerRunning) {}

    std::vector<std::string> serialPorts() override { return {}; }
    USBPlatform& usb() override { return bus_; }
    std::vector<SystemPrinter> printers() override { return {}; }
    std::optional<std::string> defaultPrinterName() override { return std::nullopt; }
    // Nothing else here reaches a scheduler; this flag alone decides whether the CUPS side counts
    // as up.
    bool isSchedulerRunning() override { return schedulerRunning_; }
    // `std::get` throws `std::bad_variant_access` when the description holds anything other than a
    // USB channel; the rows only ever describe USB devices, which resolve against `bus_`.
    std::unique_ptr<PrinterTransport> open(const ChannelDescription& description) override {
        return openUSBChannel(bus_, std::get<USBChannel>(description).device);
    }

private:
    // `usb()` hands out a reference to this member, so anything using that reference must not
    // outlive the system.
    SimulatedUSBBus bus_;
    bool schedulerRunning_;
};

/// Pictures without a decoder of ours: none can be read.
class NoOtherFormats final : public Imaging::OtherPictureFormats {
public:
    // Both entry points throw the same fault, so any file the built-in picture reading cannot
    // handle counts as unreadable.
    void check(std::span<const std::uint8_t>) override {
        throw Imaging::PictureFault(Imaging::PictureFault::Kind::unreadable);
    }
    Bytes rasterJob(std::span<const std::uint8_t>, std::int64_t, DitherMethod) override {
        throw Imaging::PictureFault(Imaging::PictureFault::Kind::unreadable);
    }
};

// One shared instance is enough because it keeps no state; every `printPicture` closure refers to
// it.
NoOtherFormats noOtherFormats;

/// Opens the picture file and builds its job, as printing it does.
std::function<void()> printPicture(std::string path, std::int64_t width = 384) {
    // The three steps run in the order printing uses: open, check, then build the job at `width`
    // dots (384 unless a row asks otherwise). A row's failure may come from any of them: row 22
    // fails on a file that does not exist, row 21 on the picture's size.
    return [=] {
        Imaging::Picture picture = Imaging::Picture::openFile(path, noOtherFormats);
        picture.check();
        picture.rasterJob(width);
    };
}

// The bytes are written verbatim in binary mode, replacing any earlier file at `path`.
void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

/// The first character of the CJK blocks (U+3000...U+9FFF) or the full-width forms
/// (U+FF00...U+FFEF) in `text` once every occurrence of the `supplied` values is taken out, or
/// an empty text when there is none.
std::string cjkOutside(std::string text, const std::vector<std::string>& supplied) {
    // Supplied values are taken out first, so Chinese that the test itself put into a message (a
    // file name, a host) does not count against the wording.
    for (const std::string& value : supplied) {
        // An empty value is skipped by the loop condition, since `find("")` matches at every
        // position. The search resumes at `at` and not past it, because the erase shifts the
        // following text into that spot.
        for (std::size_t at = text.find(value); !value.empty() && at != std::string::npos;
             at = text.find(value, at)) {
            text.erase(at, value.size());
        }
    }
    // A small UTF-8 walk: the lead byte gives the sequence length (below 0x80 one byte, below 0xE0
    // two, below 0xF0 three, otherwise four), and the low bits of that lead byte start the code
    // point.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // `0x7F >> length` keeps just the payload bits of the lead byte. For example "：" is EF BC
        // 9A: length 3, the mask is 0x0F, and so the code point starts as 0x0F.
        char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        // Each continuation byte adds six bits. Continuing the example: (0x0F << 6) | 0x3C =
        // 0x3FC, then (0x3FC << 6) | 0x1A = 0xFF1A. The `i + k` bound stops at the text's end when
        // a sequence is cut short.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // The first range holds CJK punctuation and ideographs, the second the full-width forms,
        // such as the colon U+FF1A and the bracket U+FF08. Latin letters like é (U+00E9) or ß
        // (U+00DF) fall outside both.
        if ((codePoint >= 0x3000 && codePoint <= 0x9FFF) ||
            (codePoint >= 0xFF00 && codePoint <= 0xFFEF)) {
            // The character is returned as its raw UTF-8 bytes, so a failing expectation prints
            // the offending character itself.
            return text.substr(i, length);
        }
        i += length;
    }
    return {};
}

// One provoked failure: `number` must count up from 1 in table order, `kind` is the expected error
// kind, and the two texts are the exact messages expected in each language.
struct Row {
    int number;
    std::function<void()> provoke;
    Kind kind;
    std::string chinese;
    std::string english;
    /// Values the test itself gave that appear in the message and may hold Chinese.
    std::vector<std::string> supplied = {};
};

TEST(ErrorWording, EachCoreFailureIsWordedInChineseAndInEnglish) {
    // All picture files below live in this directory; `missing.png` is never written, so row 22
    // gets a path that cannot be opened.
    TemporaryDirectory folder;
    const std::string missing = (folder.path() / "missing.png").string();
    const std::string notPicture = (folder.path() / "notes.png").string();
    // The Chinese file name ends up in row 24's message, which is why that row lists the path as a
    // supplied value.
    const std::string cutShort = (folder.path() / "坏图.png").string();
    const std::string huge = (folder.path() / "huge.png").string();
    const std::string wide = (folder.path() / "wide.png").string();
    // Ten ASCII bytes with nothing of a picture in them; row 23 expects this to read as "cannot
    // open", the same as a missing file.
    writeFile(notPicture, {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    writeFile(cutShort, PictureEncoders::pngHeader(10000, 10000)); // the pixel data is missing
    // A complete header with no pixels, declaring 20000 x 20000; row 25 expects the size check to
    // speak first and quote those dimensions.
    writeFile(huge, PictureEncoders::pngHeader(20000, 20000));
    // Row 21 expects this picture's size to fall outside what the ESC/POS raster command can
    // carry.
    writeFile(wide,
              PictureEncoders::png(1, 70000, 0, 8, [](int, std::uint8_t* row) { row[0] = 0; }));
    // `noReply` answers every query with zero bytes, for the timeout rows; `nonsense` answers with
    // a single zero byte, for the invalid-reply row.
    const auto noReply = [](const Bytes&) { return Bytes{}; };
    const auto nonsense = [](const Bytes&) { return Bytes{0x00}; };

    const Row rows[] = {
        // Byte helpers: numbers, hexadecimal text, encoding.
        {1, [] { DataUtils::uint16LE(65536); }, Kind::invalidArgument,
         "参数超出 UInt16 范围：65536", "Value out of the UInt16 range: 65536"},
        {2, [] { DataUtils::hex("1B 4"); }, Kind::invalidArgument, "十六进制内容必须包含完整的字节",
         "Hexadecimal text must consist of whole bytes (two digits each)"},
        {3, [] { DataUtils::hex("1B ZZ"); }, Kind::invalidArgument, "十六进制内容格式错误",
         "Malformed hexadecimal text"},
        {4, [] { DataUtils::bytes("\xC3\x28"); }, Kind::encodingFailed,
         "文本无法转换为 GBK/GB18030 编码",
         "The text cannot be converted to the GBK/GB18030 encoding"},
        // Text, barcode and QR code builders.
        {5, [] { NormalPrint::printText("x", 4, 1, 30); }, Kind::invalidArgument,
         "对齐方式必须为 1（左）、2（中）或 3（右）",
         "Alignment must be 1 (left), 2 (center) or 3 (right)"},
        {6, [] { NormalPrint::printText("x", 1, 5, 30); }, Kind::invalidArgument,
         "字体倍率必须为 1...4，行距必须为 0...255",
         "Font zoom must be 1...4 and line spacing 0...255"},
        {7, [] { NormalPrint::printBarcode("条码", 3, 100, 5, 2, 1); }, Kind::invalidArgument,
         "条码内容必须为 1...255 个 ASCII 字符",
         "Barcode content must be 1...255 ASCII characters"},
        {8, [] { NormalPrint::printBarcode("123", 7, 100, 5, 2, 1); }, Kind::invalidArgument,
         "条码参数超出有效范围", "Barcode settings out of range"},
        {9, [] { NormalPrint::printQR("x", 17, 2, 1); }, Kind::invalidArgument,
         "二维码参数超出有效范围", "QR code settings out of range"},
        {10, [] { NormalPrint::printQR(std::string(65533, 'x'), 6, 2, 1); }, Kind::invalidArgument,
         "二维码内容过长", "QR code content too long"},
        {11, [] { CPCLPrint::label("a", "12\n3", "q"); }, Kind::invalidArgument,
         "CPCL 条码和二维码内容必须为单行 ASCII 文本",
         "CPCL barcode and QR code content must be single-line ASCII text"},
        // Settings commands.
        {12, [] { PrinterSettingsCommands::automaticCut(3); }, Kind::invalidArgument,
         "自动切纸模式必须为 0（关闭）、1（半切）或 2（全切）",
         "Automatic cut mode must be 0 (off), 1 (half cut) or 2 (full cut)"},
        {13, [] { PrinterSettingsCommands::automaticFeed(true, 256, 0); }, Kind::invalidArgument,
         "自动进纸行数必须为 0...255", "Automatic feed lines must be 0...255"},
        {14, [] { PrinterSettingsCommands::density(49); }, Kind::invalidArgument,
         "打印浓度必须为 50...3000", "Print density must be 50...3000"},
        {15, [] { PrinterSettingsCommands::speed(1601); }, Kind::invalidArgument,
         "打印速度必须为 50...1600", "Print speed must be 50...1600"},
        {16, [] { PrinterSettingsCommands::baudRate(300); }, Kind::invalidArgument,
         "打印机不支持波特率 300", "The printer does not support the baud rate 300"},
        {17, [] { PrinterSettingsCommands::printerName(""); }, Kind::invalidArgument,
         "打印机名称不能为空或过长", "The printer name must be neither empty nor too long"},
        // Status requests and replies.
        {18, [] { PrinterStatus::request(5); }, Kind::invalidArgument, "状态查询只有 1 到 4",
         "Status queries go from 1 to 4 only"},
        {19,
         [] {
             // Three 0x12 bytes do not form a valid reply; the message quotes the reply back as
             // spaced hexadecimal.
             PrinterStatus::decode({0x12, 0x12, 0x12});
         },
         Kind::readFailed, "打印机的状态回复无效：12 12 12",
         "The printer's status reply is invalid: 12 12 12"},
        // Raster pictures: the builder, and picture files that cannot be printed.
        {20, [] { RasterImagePrint::rasterSize(100, 100, 0); }, Kind::invalidArgument,
         "图片打印宽度必须大于 0", "The picture's print width must be greater than 0"},
        {21, printPicture(wide), Kind::invalidArgument, "图片尺寸超出 ESC/POS 光栅指令范围",
         "The picture's size is beyond the range of the ESC/POS raster command"},
        {22, printPicture(missing), Kind::invalidArgument, "无法打开图片：" + missing,
         "Cannot open the picture: " + missing},
        {23, printPicture(notPicture), Kind::invalidArgument, "无法打开图片：" + notPicture,
         "Cannot open the picture: " + notPicture},
        {24,
         printPicture(cutShort),
         Kind::invalidArgument,
         "图片数据已损坏：" + cutShort,
         "The picture's data is damaged: " + cutShort,
         {cutShort}},
        {25, printPicture(huge), Kind::invalidArgument, "图片太大（20000 x 20000）：" + huge,
         "The picture is too large (20000 x 20000): " + huge},
        // Channel and network addresses.
        {26, [] { ChannelAddress::parse("lpt:1"); }, Kind::invalidArgument,
         "通道地址无效：lpt:1（以 serial:、usb:、hid:、tcp: 或 cups: 开头）",
         "Invalid channel address: lpt:1 (an address starts with serial:, usb:, hid:, tcp: or "
         "cups:)"},
        {27, [] { ChannelAddress::parse("serial:"); }, Kind::invalidArgument,
         "通道地址无效：serial:（应为 serial:设备路径[?baud=波特率]）",
         "Invalid channel address: serial: (expected serial:device-path[?baud=rate])"},
        {28, [] { ChannelAddress::parse("hid:0485:-1"); }, Kind::invalidArgument,
         "通道地址无效：hid:0485:-1（应为 hid:厂商ID:产品ID[@位置]）",
         "Invalid channel address: hid:0485:-1 (expected hid:vendor-ID:product-ID[@location])"},
        {29,
         [] { ChannelAddress::parse("tcp:打印机:0"); },
         Kind::invalidArgument,
         "网络打印机地址无效：打印机:0",
         "Invalid network printer address: 打印机:0",
         {"打印机:0"}},
        {30, [] { NetworkAddress::parse("[fe80::1"); }, Kind::invalidArgument,
         "网络打印机地址无效：[fe80::1", "Invalid network printer address: [fe80::1"},
        // The device catalogue.
        {31,
         [] {
             // The bus is empty, so describing a fully specified USB address finds nothing and
             // reports `deviceNotFound` with the address as given.
             BusOnlySystem system(true);
             DeviceCatalogue::describe(system, ChannelAddress::parse("usb:0485:5741@01200000"));
         },
         Kind::deviceNotFound, "找不到指定 USB 设备：usb:0485:5741@01200000",
         "USB device not found: usb:0485:5741@01200000"},
        {32,
         [] {
             // `cups:` names no queue, and this system has no default queue to fall back on, so
             // the error tells the user to pass `--printer`.
             BusOnlySystem system(true);
             DeviceCatalogue::describe(system, ChannelAddress::parse("cups:"));
         },
         Kind::invalidArgument, "没有默认打印机，请指定 --printer",
         "There is no default printer; name one with --printer"},
        {33,
         [] {
             // With the scheduler down, asking for the default queue is a `commandFailed` error
             // and not a missing printer.
             BusOnlySystem system(false);
             DeviceCatalogue::defaultQueue(system);
         },
         Kind::commandFailed, "无法连接 CUPS 调度程序，请确认打印服务正在运行",
         "Cannot connect to the CUPS scheduler; make sure the print service is running"},
        // The USB bulk channel: opening.
        {34,
         [] {
             // The record has a Chinese name and there is no device on the bus; the message quotes
             // the name, so it is passed as supplied.
             SimulatedUSBBus empty;
             USBBulkTransport::open(empty, record(USBDeviceKind::bulk, "热敏打印机"));
         },
         Kind::deviceNotFound,
         "USB 设备已断开或不可见：热敏打印机 (0485:5741) [Bulk]",
         "USB device disconnected or not visible: 热敏打印机 (0485:5741) [Bulk]",
         {"热敏打印机"}},
        {35, openBulk([](SimulatedUSBDevice& d) { d.openStatus = IOReturnCode::notPrivileged; }),
         Kind::openFailed, "无法打开 USB 设备，IOReturn=0xE00002C1",
         "Cannot open the USB device, IOReturn=0xE00002C1"},
        {36,
         openBulk([](SimulatedUSBDevice& d) { d.interfaceListStatus = IOReturnCode::noDevice; }),
         Kind::openFailed, "无法枚举 USB 接口，IOReturn=0xE00002C0",
         "Cannot list the USB device's interfaces, IOReturn=0xE00002C0"},
        {37, openBulk([](SimulatedUSBDevice& d) {
             // The only interface has a single bulk IN endpoint, 0x81, so opening finds no OUT
             // endpoint to print through.
             d.interfaces = {{0, 7, {{0x81, USBDirection::in, USBTransferType::bulk, 64}}}};
         }),
         Kind::openFailed, "USB 设备没有可用的批量输出端点",
         "The USB device has no usable bulk OUT endpoint"},
        {38, openBulk([](SimulatedUSBDevice& d) {
             // The same claim refusal is worded by its code: `exclusiveAccess` blames another
             // program or driver, while `notPrivileged` (row 39) gets the plain "cannot claim".
             d.claimRefusals = {{0, IOReturnCode::exclusiveAccess}};
         }),
         Kind::openFailed, "USB 打印接口正被其他程序或驱动占用，IOReturn=0xE00002C5",
         "The USB printer interface is held by another program or driver, IOReturn=0xE00002C5"},
        {39, openBulk([](SimulatedUSBDevice& d) {
             d.claimRefusals = {{0, IOReturnCode::notPrivileged}};
         }),
         Kind::openFailed, "无法占用 USB 打印接口，IOReturn=0xE00002C1",
         "Cannot claim the USB printer interface, IOReturn=0xE00002C1"},
        {40, openBulk([](SimulatedUSBDevice& d) { d.failNextWrites(1, IOReturnCode::timeout); }),
         Kind::openFailed, "USB 打印机 1 秒内没有接收数据，IOReturn=0xE00002D6",
         "The USB printer took nothing for 1 second, IOReturn=0xE00002D6"},
        {41, openBulk([](SimulatedUSBDevice& d) {
             // These faults are set before an open that sends nothing itself, so the open must
             // write on its own; rows 40 and 41 expect that write's failure to be reported as an
             // open failure.
             d.failNextWrites(1, IOReturnCode::exclusiveAccess);
         }),
         Kind::openFailed, "USB 接口被其他驱动占用，无法写入，IOReturn=0xE00002C5",
         "The USB interface is held by another driver and cannot be written to, "
         "IOReturn=0xE00002C5"},
        // The USB bulk channel: sending. The count says "byte" for a job of one.
        {42,
         sendJob<SimulatedUSBDevice>(
             {1}, [](SimulatedUSBDevice& d) { d.failNextWrites(1, IOReturnCode::pipeStalled); }),
         Kind::writeFailed, "USB 批量写入失败（打印机已接收 0/1 字节），IOReturn=0xE000404F",
         "USB bulk write failed (the printer took 0 of 1 byte), IOReturn=0xE000404F"},
        {43, sendJob<SimulatedUSBDevice>({1, 2}, [](SimulatedUSBDevice& d) { d.unplug(); }),
         Kind::writeFailed, "USB 批量写入失败（打印机已接收 0/2 字节），IOReturn=0xE00002C0",
         "USB bulk write failed (the printer took 0 of 2 bytes), IOReturn=0xE00002C0"},
        {44,
         sendJob<SimulatedUSBDevice>(
             Bytes(50000, 1), [](SimulatedUSBDevice& d) { d.stopTakingAfter(20000); }, 1s),
         Kind::writeFailed,
         "USB 批量写入失败（打印机已接收 20000/50000 字节）：打印机 1 秒内没有接收任何数据，"
         "IOReturn=0xE00002D6",
         "USB bulk write failed (the printer took 20000 of 50000 bytes): the printer took "
         "nothing for 1 second, IOReturn=0xE00002D6"},
        {45,
         sendJob<SimulatedUSBDevice>(
             {1, 2, 3}, [](SimulatedUSBDevice&) {}, 10s, true),
         Kind::writeFailed, "USB 批量写入失败（打印机已接收 0/3 字节）：已取消",
         "USB bulk write failed (the printer took 0 of 3 bytes): cancelled"},
        // Status queries over a channel.
        {46, askBulk(200ms, noReply), Kind::readFailed,
         "打印机在 200 毫秒内没有回复状态查询 10 04 01",
         "The printer did not answer the status query 10 04 01 within 200 milliseconds"},
        {47, askBulk(1000ms, noReply), Kind::readFailed, "打印机在 1 秒内没有回复状态查询 10 04 01",
         "The printer did not answer the status query 10 04 01 within 1 second"},
        {48, askBulk(2000ms, nonsense), Kind::readFailed, "打印机的状态回复无效：00 00 00 00",
         "The printer's status reply is invalid: 00 00 00 00"},
        {49, askBulk(200ms, {}, false), Kind::readFailed,
         "USB 打印接口没有输入端点，不能回传打印机的回复",
         "The USB printer interface has no IN endpoint, so the printer's replies cannot come "
         "back"},
        // The USB HID channel.
        {50,
         [] {
             // An empty device name makes the message fall back to "USB device"; this row also
             // goes through `openUSBChannel` rather than the HID transport directly.
             SimulatedUSBBus empty;
             openUSBChannel(empty, record(USBDeviceKind::hid, ""));
         },
         Kind::deviceNotFound, "USB 设备已断开或不可见：USB 设备 (0485:5741) [HID]",
         "USB device disconnected or not visible: USB device (0485:5741) [HID]"},
        {51, openHID([](SimulatedUSBBus& bus, SimulatedHIDDevice&) { bus.setHIDAvailable(false); }),
         Kind::openFailed, "无法枚举 USB HID 设备", "Cannot list the USB HID devices"},
        {52, openHID([](SimulatedUSBBus&, SimulatedHIDDevice& d) {
             // Unlike the bulk claim in row 38, an `exclusiveAccess` refusal on the HID open gets
             // the generic wording with the code.
             d.openStatus = IOReturnCode::exclusiveAccess;
         }),
         Kind::openFailed, "无法打开 USB HID 设备，IOReturn=0xE00002C5",
         "Cannot open the USB HID device, IOReturn=0xE00002C5"},
        {53,
         openHID([](SimulatedUSBBus&, SimulatedHIDDevice& d) { d.maxOutputReportSize = 16385; }),
         Kind::openFailed, "USB HID 设备的输出报告过大：16385 字节，超过 16384 字节的上限",
         "The USB HID device's output report is too large: 16385 bytes, over the limit of 16384 "
         "bytes"},
        {54, openHID([](SimulatedUSBBus&, SimulatedHIDDevice& d) {
             // 1 << 30 is 1073741824 bytes, far over the 16384-byte limit that row 53 just exceeds
             // by one byte.
             d.maxInputReportSize = std::int64_t{1} << 30;
         }),
         Kind::openFailed, "USB HID 设备的输入报告过大：1073741824 字节，超过 16384 字节的上限",
         "The USB HID device's input report is too large: 1073741824 bytes, over the limit of "
         "16384 bytes"},
        {55,
         sendJob<SimulatedHIDDevice>(
             Bytes(64 * 3, 1),
             [](SimulatedHIDDevice& d) { d.refuseReport(2, IOReturnCode::notResponding); }),
         Kind::writeFailed, "USB HID 写入失败（打印机已接收 64/192 字节），IOReturn=0xE00002ED",
         "USB HID write failed (the printer took 64 of 192 bytes), IOReturn=0xE00002ED"},
        {56,
         sendJob<SimulatedHIDDevice>(
             Bytes(200, 5), [](SimulatedHIDDevice& d) { d.stopTakingReports(); }, 300ms),
         Kind::writeFailed,
         "USB HID 写入失败（打印机已接收 0/200 字节）：打印机 0.3 秒内没有接收任何数据，"
         "IOReturn=0xE00002D6",
         "USB HID write failed (the printer took 0 of 200 bytes): the printer took nothing for "
         "0.3 seconds, IOReturn=0xE00002D6"},
    };

    // Rows are checked in table order; the running counter catches a row added out of sequence.
    int expectedNumber = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE("row " + std::to_string(row.number));
        EXPECT_EQ(row.number, expectedNumber++) << "rows are numbered in order";
        // No English in the table holds Chinese, but for values the test gave.
        EXPECT_EQ(cjkOutside(row.english, row.supplied), "");
        // `errorOf` runs the row's call and gives back the `PrinterError` it raised, or nothing
        // when the call returned normally.
        const std::optional<PrinterError> error = errorOf(row.provoke);
        if (!error) {
            ADD_FAILURE() << "nothing failed";
            continue;
        }
        EXPECT_EQ(error->kind(), row.kind);
        // A non-null phrase means the error was built from a wording that has translations, and
        // not from a ready-made text.
        EXPECT_NE(error->wording().phrase(), nullptr) << "a phrase, not a text said as it is";
        // Without a language the message is the Chinese one, the same as the explicit Chinese
        // request on the next line.
        EXPECT_EQ(error->message(), row.chinese);
        EXPECT_EQ(error->message(ResolvedLanguage::chinese), row.chinese);
        const std::string english = error->message(ResolvedLanguage::english);
        EXPECT_EQ(english, row.english);
        // The English the code actually produced gets the same Chinese check as the table's
        // English.
        EXPECT_EQ(cjkOutside(english, row.supplied), "");
    }
}

TEST(ErrorWording, TheCheckFindsChineseOutsideTheSuppliedValues) {
    // A Chinese file name that was supplied is removed before the scan, so nothing is found.
    EXPECT_EQ(cjkOutside("Cannot open the picture: /tmp/坏图.png", {"/tmp/坏图.png"}), "");
    // The full-width colon U+FF1A is found even in an otherwise English text.
    EXPECT_EQ(cjkOutside("Cannot open the picture：/tmp/a.png", {}), "：");
    EXPECT_EQ(cjkOutside("无法打开图片：/tmp/坏图.png", {"/tmp/坏图.png"}), "无");
    // Full-width brackets count as well: "（" is U+FF08.
    EXPECT_EQ(cjkOutside("USB device (0485:5741)（HID）", {}), "（");
    // Accented Latin letters are not CJK, so nothing is reported.
    EXPECT_EQ(cjkOutside("plain English, é and ß", {}), "");
}

} // namespace
