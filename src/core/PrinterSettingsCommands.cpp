/*
 * Builds printer setting commands from a parameter and keeps the table of fixed control commands.
 * Each builder checks its range first and throws PrinterError::invalidArgument with a two-language
 * message before any byte is made, so a caller gets a whole command or none. The table is built
 * once, on the first call to all(), entry() or find(); entry() and find() search it by key and
 * hand out pointers into it.
 */
#include "PrinterSettingsCommands.h"

#include "DataUtils.h"
#include "NormalPrint.h"
#include "PrinterError.h"

#include <array>
#include <string>

namespace {

constexpr Phrase badCutMode{"自动切纸模式必须为 0（关闭）、1（半切）或 2（全切）",
                            "Automatic cut mode must be 0 (off), 1 (half cut) or 2 (full cut)"};
constexpr Phrase badFeedLines{"自动进纸行数必须为 0...255", "Automatic feed lines must be 0...255"};
constexpr Phrase badDensity{"打印浓度必须为 50...3000", "Print density must be 50...3000"};
constexpr Phrase badSpeed{"打印速度必须为 50...1600", "Print speed must be 50...1600"};
constexpr Phrase unsupportedBaudRate{"打印机不支持波特率 {0}",
                                     "The printer does not support the baud rate {0}"};
constexpr Phrase badPrinterName{"打印机名称不能为空或过长",
                                "The printer name must be neither empty nor too long"};

// Keeps only the low 8 bits; every caller has already limited the value to 0...255 or split it
// with % 256 and / 256.
std::uint8_t byte(std::int64_t value) {
    return static_cast<std::uint8_t>(value);
}

} // namespace

// The fifth byte switches automatic cutting on and the sixth chooses the cut: mode 1 sends 01 00
// (half cut), mode 2 sends 01 01 (full cut).
Bytes PrinterSettingsCommands::automaticCut(std::int64_t mode) {
    if (mode < 0 || mode > 2) {
        throw PrinterError::invalidArgument(Wording(badCutMode));
    }
    if (mode == 0) {
        return {0x1F, 0x2D, 0x61, 0x02, 0x00, 0x00};
    }
    return {0x1F, 0x2D, 0x61, 0x02, 0x01, byte(mode - 1)};
}

// The enable flag goes out inverted, 0 for on and 1 for off; automaticFeed(true, 5, 200) gives 1F
// 2D 35 04 00 05 C8 00, the idle time little-endian.
Bytes PrinterSettingsCommands::automaticFeed(bool enabled, std::int64_t lines,
                                             std::int64_t idleMilliseconds) {
    if (lines < 0 || lines > 255) {
        throw PrinterError::invalidArgument(Wording(badFeedLines));
    }
    const Bytes idle = DataUtils::uint16LE(idleMilliseconds);
    return {0x1F, 0x2D, 0x35, 0x04, byte(enabled ? 0 : 1), byte(lines), idle[0], idle[1]};
}

// The level goes out little-endian, then three CR LF pairs; density(1000) gives 1F 2D 31 02 E8 03
// 0D 0A 0D 0A 0D 0A.
Bytes PrinterSettingsCommands::density(std::int64_t value) {
    if (value < 50 || value > 3000) {
        throw PrinterError::invalidArgument(Wording(badDensity));
    }
    const Bytes level = DataUtils::uint16LE(value);
    return {0x1F, 0x2D, 0x31, 0x02, level[0], level[1], 0x0D, 0x0A, 0x0D, 0x0A, 0x0D, 0x0A};
}

// The same two-byte rate is sent twice; speed(800) gives 1F 2D 73 04 20 03 20 03.
Bytes PrinterSettingsCommands::speed(std::int64_t value) {
    if (value < 50 || value > 1600) {
        throw PrinterError::invalidArgument(Wording(badSpeed));
    }
    const Bytes rate = DataUtils::uint16LE(value);
    return {0x1F, 0x2D, 0x73, 0x04, rate[0], rate[1], rate[0], rate[1]};
}

// The printer takes the rate's position in this list plus one, not the rate itself: 9600 is at
// index 4 and goes out as 05, 500000 as 0F; any other value throws with the value in the message.
Bytes PrinterSettingsCommands::baudRate(std::int64_t value) {
    static constexpr std::array<std::int64_t, 15> supported{1200,  2400,   4800,   7200,   9600,
                                                            14400, 19200,  28800,  38400,  57600,
                                                            76800, 115200, 230400, 256000, 500000};
    for (std::size_t i = 0; i < supported.size(); ++i) {
        if (supported[i] == value) {
            return {0x1F, 0x2D, 0x55, 0x01, byte(static_cast<std::int64_t>(i) + 1)};
        }
    }
    throw PrinterError::invalidArgument(Wording(unsupportedBaudRate, {Wording::number(value)}));
}

// The length field counts the encoded name plus the three zero bytes that end the command, and
// must fit in 16 bits; a 4-byte name gives length 7, sent as 07 00.
Bytes PrinterSettingsCommands::printerName(std::string_view name) {
    const Bytes encoded = DataUtils::bytes(name);
    if (encoded.empty() || encoded.size() + 3 > 0xFFFF) {
        throw PrinterError::invalidArgument(Wording(badPrinterName));
    }
    const std::size_t length = encoded.size() + 3;
    Bytes out{
        0x03, 0xAF, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, byte(length % 256), byte(length / 256)};
    // The first check is the XOR of all ten header bytes, the second the XOR of the name bytes
    // alone; they go between the header and the name.
    std::uint8_t headerCheck = 0;
    for (std::uint8_t b : out) {
        headerCheck ^= b;
    }
    std::uint8_t dataCheck = 0;
    for (std::uint8_t b : encoded) {
        dataCheck ^= b;
    }
    // Reserves the final size at once: the header, two checks, the name and three zeros.
    out.reserve(out.size() + 2 + encoded.size() + 3);
    out.push_back(headerCheck);
    out.push_back(dataCheck);
    append(out, encoded);
    append(out, {0x00, 0x00, 0x00});
    return out;
}

// The table is a function-local static, so it is built once on the first call and lives for the
// whole program.
const std::vector<ControlCommands::Entry>& ControlCommands::all() {
    using enum Panel;
    // Builder calls here run while the table is built, so their arguments must stay in range: a
    // throw would leave the first all(), entry() or find() call that builds the table;
    // disableAutoCut writes out the bytes automaticCut(0) returns.
    static const std::vector<Entry> table{
        {"selfTest", NormalPrint::selfTest, {"自测页", "Self-Test Page"}, print},
        {"paperStatus", NormalPrint::paperStatus, {"缺纸检测", "Paper Status"}, print},
        {"labelCalibration",
         NormalPrint::labelCalibration,
         {"标签校准", "Label Calibration"},
         print},
        {"halfCut", {0x1B, 0x6D}, {"半切", "Half Cut"}, print},
        {"fullCut", {0x1B, 0x69}, {"全切", "Full Cut"}, print},
        {"receiptMode",
         PrinterSettingsCommands::receiptMode,
         {"小票模式", "Receipt Mode"},
         settings},
        {"labelMode", PrinterSettingsCommands::labelMode, {"标签模式", "Label Mode"}, settings},
        {"receiptLabelMode",
         PrinterSettingsCommands::receiptLabelMode,
         {"小票标签模式", "Receipt+Label Mode"},
         settings},
        {"learningCalibration",
         PrinterSettingsCommands::learningCalibration,
         {"学习校准", "Learning Calibration"},
         settings},
        // Four buttons call a builder with fixed arguments; their bytes are constant too.
        {"autoHalfCut",
         PrinterSettingsCommands::automaticCut(1),
         {"自动半切", "Auto Half Cut"},
         settings},
        {"autoFullCut",
         PrinterSettingsCommands::automaticCut(2),
         {"自动全切", "Auto Full Cut"},
         settings},
        {"disableAutoCut",
         {0x1F, 0x2D, 0x61, 0x02, 0x00, 0x00},
         {"关闭自动切纸", "Auto Cut Off"},
         settings},
        {"feed5Lines",
         PrinterSettingsCommands::automaticFeed(true, 5, 200),
         {"打印后进纸 5 行", "Feed 5 Lines After Print"},
         settings},
        {"disableAutoFeed",
         PrinterSettingsCommands::automaticFeed(false, 5, 200),
         {"取消自动进纸", "Cancel Auto Feed"},
         settings},
        {"setUSBPrintPort",
         PrinterSettingsCommands::usbPrintPort,
         {"设为 USB 打印口", "Set USB Print Port"},
         settings},
        {"setUSBVirtualSerial",
         PrinterSettingsCommands::usbVirtualSerialPort,
         {"设为 USB 虚拟串口", "Set USB Virtual Serial"},
         settings},
        {"enableSerialSave",
         {0x1F, 0x2D, 0x71, 0x01, 0x00},
         {"启用串口（保存）", "Enable Serial (Save)"},
         settings},
        {"disableSerialSave",
         {0x1F, 0x2D, 0x71, 0x01, 0x01},
         {"关闭串口（保存）", "Disable Serial (Save)"},
         settings},
        {"enableSerialTemp",
         {0x1F, 0x77, 0x00},
         {"启用串口（临时）", "Enable Serial (Temp)"},
         settings},
        {"disableSerialTemp",
         {0x1F, 0x77, 0x01},
         {"关闭串口（临时）", "Disable Serial (Temp)"},
         settings},
    };
    return table;
}

// Compares each key exactly, in table order, and returns the first match; the pointer stays valid
// because the table is never changed.
const ControlCommands::Entry* ControlCommands::entry(std::string_view key) {
    for (const Entry& entry : all()) {
        if (key == entry.key) {
            return &entry;
        }
    }
    return nullptr;
}

// Points into the same static table as entry().
const Bytes* ControlCommands::find(std::string_view key) {
    const Entry* found = entry(key);
    return found != nullptr ? &found->bytes : nullptr;
}
