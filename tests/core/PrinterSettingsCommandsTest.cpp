/*
 * Checks the exact bytes each printer-settings builder returns, compared through hexOf as
 * space-separated uppercase hex, and the invalid-argument messages each one throws. Numeric
 * builders are driven to the edges of their valid range and just past them. The printer-name
 * builder is checked for its length field, its two XOR checks and its limit in encoded bytes. The
 * fixed control-command table is compared entry by entry, in order, and then against the named
 * constants and builders that produce the same bytes.
 */
#include "PrinterSettingsCommands.h"
#include "CommandsTestSupport.h"
#include "DataUtils.h"
#include "NormalPrint.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace CommandsTestSupport;
namespace Settings = PrinterSettingsCommands;

namespace {

// The mode sets the two trailing bytes: 0 gives 00 00, 1 gives 01 00 and 2 gives 01 01.
TEST(PrinterSettingsAutomaticCut, Modes) {
    EXPECT_EQ(hexOf(Settings::automaticCut(0)), "1F 2D 61 02 00 00");
    EXPECT_EQ(hexOf(Settings::automaticCut(1)), "1F 2D 61 02 01 00");
    EXPECT_EQ(hexOf(Settings::automaticCut(2)), "1F 2D 61 02 01 01");
    // 256 and INT64_MIN are listed so that a mode cut down to a byte (256 becomes 0) or wrapped in
    // some other way cannot pass as a valid mode.
    for (const std::int64_t mode :
         {std::int64_t{3}, std::int64_t{-1}, std::int64_t{256}, INT64_MIN}) {
        EXPECT_TRUE(failsWithInvalidArgument([mode] { Settings::automaticCut(mode); },
                                             "自动切纸模式必须为 0（关闭）、1（半切）或 2（全切）"))
            << mode;
    }
}

// The first data byte is the inverse of the flag: 00 when enabled, 01 when disabled. The line
// count follows as one byte, then the idle time as two bytes, low byte first (200 → C8 00, 65535 →
// FF FF).
TEST(PrinterSettingsAutomaticFeed, SwitchByteIsZeroWhenEnabled) {
    EXPECT_EQ(hexOf(Settings::automaticFeed(true, 255, 0)), "1F 2D 35 04 00 FF 00 00");
    EXPECT_EQ(hexOf(Settings::automaticFeed(true, 5, 200)), "1F 2D 35 04 00 05 C8 00");
    EXPECT_EQ(hexOf(Settings::automaticFeed(false, 5, 200)), "1F 2D 35 04 01 05 C8 00");
    EXPECT_EQ(hexOf(Settings::automaticFeed(false, 0, 65535)), "1F 2D 35 04 01 00 FF FF");
}

// With both arguments out of range (256, 65536) the line-count message appears, so lines must be
// checked first. The idle time falls to the generic UInt16 check, whose message names the value,
// including a sign.
TEST(PrinterSettingsAutomaticFeed, LinesAreCheckedBeforeTheIdleTime) {
    const std::string linesMessage = "自动进纸行数必须为 0...255";
    EXPECT_TRUE(
        failsWithInvalidArgument([] { Settings::automaticFeed(true, 256, 0); }, linesMessage));
    EXPECT_TRUE(
        failsWithInvalidArgument([] { Settings::automaticFeed(true, -1, 0); }, linesMessage));
    EXPECT_TRUE(
        failsWithInvalidArgument([] { Settings::automaticFeed(true, 256, 65536); }, linesMessage));
    EXPECT_TRUE(failsWithInvalidArgument([] { Settings::automaticFeed(true, 5, 65536); },
                                         "参数超出 UInt16 范围：65536"));
    EXPECT_TRUE(failsWithInvalidArgument([] { Settings::automaticFeed(false, 5, -1); },
                                         "参数超出 UInt16 范围：-1"));
}

// Density is two bytes, low byte first (3000 = 0x0BB8 → B8 0B), followed by three CR LF pairs.
// 65636 must be refused by the range check rather than wrapping, since 65636 mod 65536 = 100 would
// be in range.
TEST(PrinterSettingsDensity, RangeAndTrailingLineEnds) {
    EXPECT_EQ(hexOf(Settings::density(50)), "1F 2D 31 02 32 00 0D 0A 0D 0A 0D 0A");
    EXPECT_EQ(hexOf(Settings::density(3000)), "1F 2D 31 02 B8 0B 0D 0A 0D 0A 0D 0A");
    for (std::int64_t value : {49, 3001, -1, 65536 + 100}) {
        EXPECT_TRUE(failsWithInvalidArgument([value] { Settings::density(value); },
                                             "打印浓度必须为 50...3000"))
            << value;
    }
}

// Speed is written twice as a little-endian pair: 1600 = 0x0640 → 40 06 40 06.
TEST(PrinterSettingsSpeed, ValueWrittenTwice) {
    EXPECT_EQ(hexOf(Settings::speed(1600)), "1F 2D 73 04 40 06 40 06");
    EXPECT_EQ(hexOf(Settings::speed(50)), "1F 2D 73 04 32 00 32 00");
    for (std::int64_t value : {49, 1601, -50}) {
        EXPECT_TRUE(failsWithInvalidArgument([value] { Settings::speed(value); },
                                             "打印速度必须为 50...1600"))
            << value;
    }
}

// The code byte is the rate's 1-based position in this list. For example, 115200 sits at index 11
// and gives 0C, and 500000 at index 14 gives 0F. The loop checks only the four-byte prefix and
// that byte.
TEST(PrinterSettingsBaudRate, CodeIsThePositionInTheSupportedList) {
    const std::int64_t rates[] = {1200,  2400,  4800,  7200,   9600,   14400,  19200, 28800,
                                  38400, 57600, 76800, 115200, 230400, 256000, 500000};
    for (std::size_t i = 0; i < std::size(rates); ++i) {
        const Bytes command = Settings::baudRate(rates[i]);
        ASSERT_EQ(command.size(), 5u);
        EXPECT_EQ(hexOf(Bytes(command.begin(), command.begin() + 4)), "1F 2D 55 01");
        EXPECT_EQ(command[4], i + 1) << rates[i];
    }
    EXPECT_EQ(hexOf(Settings::baudRate(115200)), "1F 2D 55 01 0C");
    EXPECT_EQ(hexOf(Settings::baudRate(500000)), "1F 2D 55 01 0F");
}

// Each message embeds the value as passed, sign included. 460800 is refused because it is not in
// the list.
TEST(PrinterSettingsBaudRate, RefusesOthersNamingTheValue) {
    const std::pair<std::int64_t, std::string> refused[] = {{300, "打印机不支持波特率 300"},
                                                            {0, "打印机不支持波特率 0"},
                                                            {-9600, "打印机不支持波特率 -9600"},
                                                            {1, "打印机不支持波特率 1"},
                                                            {460800, "打印机不支持波特率 460800"}};
    for (const auto& [value, message] : refused) {
        EXPECT_TRUE(
            failsWithInvalidArgument([value = value] { Settings::baudRate(value); }, message));
    }
}

// For one name byte the length field is 04 00 (name bytes + 3). The header check is C8 ^ 04 ^ 00 =
// CC, and the data check of a lone byte is the byte itself, 41. Three zero bytes end the command,
// 16 bytes in all.
TEST(PrinterSettingsPrinterName, SingleLetter) {
    EXPECT_EQ(hexOf(Settings::printerName("A")), "03 AF 64 00 00 00 00 00 04 00 CC 41 41 00 00 00");
}

TEST(PrinterSettingsPrinterName, ChecksumsCoverHeaderAndNameBytes) {
    // L = 7 (4 name bytes + 3): header check C8 ^ 07 ^ 00 = CF; data check D6^D0^CE^C4 = 0C.
    EXPECT_EQ(hexOf(Settings::printerName("中文")),
              "03 AF 64 00 00 00 00 00 07 00 CF 0C D6 D0 CE C4 00 00 00");
    // Two equal bytes cancel in the data check; the trailing zeros never change it.
    EXPECT_EQ(hexOf(Settings::printerName("AA")),
              "03 AF 64 00 00 00 00 00 05 00 CD 00 41 41 00 00 00");
}

// The two-byte length field holds name bytes + 3, so 65532 bytes is the longest name (FF FF), and
// the command is 15 bytes plus the name.
TEST(PrinterSettingsPrinterName, LengthLimits) {
    const std::string message = "打印机名称不能为空或过长";
    EXPECT_TRUE(failsWithInvalidArgument([] { Settings::printerName(""); }, message));

    // 65532 equal bytes cancel in pairs to a data check of 00, and the header check C8 ^ FF ^ FF
    // stays C8, giving the expected "FF FF C8 00".
    const Bytes longest = Settings::printerName(std::string(65532, 'n'));
    ASSERT_EQ(longest.size(), 15u + 65532);
    EXPECT_EQ(hexOf(Bytes(longest.begin(), longest.begin() + 12)),
              "03 AF 64 00 00 00 00 00 FF FF C8 00");
    EXPECT_TRUE(
        failsWithInvalidArgument([] { Settings::printerName(std::string(65533, 'n')); }, message));

    // The limit counts GB 18030 bytes: 16383 four-byte characters are 65532 bytes.
    std::string emoji;
    for (int i = 0; i < 16383; ++i) {
        emoji += "\U0001F600";
    }
    EXPECT_EQ(Settings::printerName(emoji).size(), 15u + 65532);
    // One more byte ("a") makes 65533 encoded bytes and is refused, although the character count
    // is only 16384.
    EXPECT_TRUE(failsWithInvalidArgument([&] { Settings::printerName(emoji + "a"); }, message));
}

TEST(PrinterSettingsPrinterName, UnencodableNameFailsWithEncodingFailed) {
    // A lead byte cut off from its continuation, alone or after valid text, must fail through
    // failsToEncode rather than with the length message.
    EXPECT_TRUE(failsToEncode([] { Settings::printerName("\xE4\xB8"); }));
    EXPECT_TRUE(failsToEncode([] { Settings::printerName("a\xC3"); }));
}

TEST(ControlCommands, FixedTableIsExact) {
    // In the order of the window's buttons.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"selfTest", "12 54"},
        {"paperStatus", "10 04 01"},
        {"labelCalibration", "1F 63"},
        {"halfCut", "1B 6D"},
        {"fullCut", "1B 69"},
        {"receiptMode", "1F 2D 4D 01 02"},
        {"labelMode", "1F 2D 4D 01 01"},
        {"receiptLabelMode", "1F 2D 4D 01 01 1F 28 4C 03 00 43 4E 0D"},
        {"learningCalibration", "1F 28 4C 03 00 6C FE 92"},
        {"autoHalfCut", "1F 2D 61 02 01 00"},
        {"autoFullCut", "1F 2D 61 02 01 01"},
        {"disableAutoCut", "1F 2D 61 02 00 00"},
        {"feed5Lines", "1F 2D 35 04 00 05 C8 00"},
        {"disableAutoFeed", "1F 2D 35 04 01 05 C8 00"},
        {"setUSBPrintPort", "1F 2F 3F 00 02 00 00 00"},
        {"setUSBVirtualSerial", "1F 2F 3F 00 02 01 00 01"},
        {"enableSerialSave", "1F 2D 71 01 00"},
        {"disableSerialSave", "1F 2D 71 01 01"},
        {"enableSerialTemp", "1F 77 00"},
        {"disableSerialTemp", "1F 77 01"},
    };
    // Building the full ordered list makes any added, dropped or reordered entry fail the
    // comparison, not only a changed byte.
    std::vector<std::pair<std::string, std::string>> actual;
    for (const ControlCommands::Entry& entry : ControlCommands::all()) {
        actual.emplace_back(entry.key, hexOf(entry.bytes));
    }
    EXPECT_EQ(actual, expected);
    for (const auto& [key, bytes] : expected) {
        const Bytes* found = ControlCommands::find(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(hexOf(*found), bytes);
    }
    // Lookup is by exact key and case-sensitive: "SelfTest" misses, and "autoCut" is not a key.
    EXPECT_EQ(ControlCommands::find("autoCut"), nullptr);
    EXPECT_EQ(ControlCommands::find("SelfTest"), nullptr);
}

// Ties each table entry to the named constant or builder that yields the same bytes, so the table
// and those definitions cannot drift apart.
TEST(ControlCommands, NamedConstantsAndBuilderButtons) {
    EXPECT_EQ(hexOf(NormalPrint::selfTest), "12 54");
    EXPECT_EQ(hexOf(NormalPrint::paperStatus), "10 04 01");
    EXPECT_EQ(hexOf(NormalPrint::labelCalibration), "1F 63");
    EXPECT_EQ(hexOf(Settings::receiptMode), "1F 2D 4D 01 02");
    EXPECT_EQ(hexOf(Settings::labelMode), "1F 2D 4D 01 01");
    EXPECT_EQ(hexOf(Settings::receiptLabelMode), "1F 2D 4D 01 01 1F 28 4C 03 00 43 4E 0D");
    EXPECT_EQ(hexOf(Settings::learningCalibration), "1F 28 4C 03 00 6C FE 92");
    EXPECT_EQ(hexOf(Settings::usbPrintPort), "1F 2F 3F 00 02 00 00 00");
    EXPECT_EQ(hexOf(Settings::usbVirtualSerialPort), "1F 2F 3F 00 02 01 00 01");
    // disableAutoCut is written out but equals the builder's mode 0.
    EXPECT_EQ(*ControlCommands::find("disableAutoCut"), Settings::automaticCut(0));
}

} // namespace
