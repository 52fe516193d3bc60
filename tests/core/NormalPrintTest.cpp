/*
 * Pins down the exact bytes that NormalPrint, PrinterPresets and CPCLPrint build, and the order in
 * which they check their input. Parameterized suites pass each case's arguments to a builder and
 * either compare the hexOf dump with an expected string or hand the call to
 * failsWithInvalidArgument with the message it should raise. Most refusal cases break one value; a
 * few break several, so the message they get shows which check runs first. The preset tests splice
 * in the same fragments as the single-command tests, so a change to any builder shows up in both
 * places.
 */
#include "NormalPrint.h"
#include "CommandsTestSupport.h"
#include "DataUtils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace CommandsTestSupport;

namespace {

// The builders' refusal texts, passed to failsWithInvalidArgument as the expected message, so they
// must follow the builders word for word.
const std::string alignmentMessage = "对齐方式必须为 1（左）、2（中）或 3（右）";
// One message serves zoom and line spacing alike, which is why the LineSpacing cases below expect
// it too.
const std::string zoomMessage = "字体倍率必须为 1...4，行距必须为 0...255";
const std::string barcodeContentMessage = "条码内容必须为 1...255 个 ASCII 字符";
const std::string barcodeParameterMessage = "条码参数超出有效范围";
const std::string qrParameterMessage = "二维码参数超出有效范围";
const std::string qrLengthMessage = "二维码内容过长";
const std::string cpclMessage = "CPCL 条码和二维码内容必须为单行 ASCII 文本";
// 0xFF never occurs in UTF-8, so this string cannot be converted; refusal cases use it to show
// that a check runs before encoding.
const std::string invalidUtf8 = "a\xFF";

// Bytes of the fixed title that both the receipt and the label presets print, kept in hex so their
// expectations can splice it in.
const std::string titleHex = "51 5A 20 50 72 69 6E 74 65 72 20 6D 61 63 4F 53";
// The content bytes that SampleContent expects after the length byte 0D, reused where the receipt
// prints the same barcode.
const std::string sampleBarcodeHex = "51 5A 32 30 32 36 31 30 33 30 30 30 31";

// printText ------------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    std::string text;
    std::int64_t alignment, zoom, lineSpacing;
    // A hex dump in the building suite and a refusal message in the refusing suite; one struct
    // serves both.
    std::string expected;
};

// gtest finds this overload by argument-dependent lookup, so a case shows up in output by its name
// instead of as raw struct bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class PrintTextBuilds : public ::testing::TestWithParam<TextCase> {};

TEST_P(PrintTextBuilds, Bytes) {
    const TextCase& c = GetParam();
    // The whole dump is compared, so one wrong byte anywhere fails the case.
    EXPECT_EQ(hexOf(NormalPrint::printText(c.text, c.alignment, c.zoom, c.lineSpacing)),
              c.expected);
}

// Trace of Abc: alignment 1 goes out as 00 after 1B 61, zoom 1 as 00 after 1D 21, spacing 30 as 1E
// after 1B 33, then the letters 61 62 63 and 0A. Alignments 2 and 3 give 01 and 02, so that byte
// is alignment minus one; zooms 2, 3 and 4 give 11, 01 and 10.
INSTANTIATE_TEST_SUITE_P(
    NormalPrint, PrintTextBuilds,
    ::testing::Values(
        TextCase{"Abc", "abc", 1, 1, 30, "1B 40 1B 61 00 1D 21 00 1B 33 1E 61 62 63 0A"},
        TextCase{"EmptyCentredDouble", "", 2, 2, 0, "1B 40 1B 61 01 1D 21 11 1B 33 00 0A"},
        // The zoom table is not monotonic.
        TextCase{"ZoomThreeIsDoubleHeight", "", 3, 3, 255, "1B 40 1B 61 02 1D 21 01 1B 33 FF 0A"},
        TextCase{"ZoomFourIsDoubleWidth", "", 1, 4, 0, "1B 40 1B 61 00 1D 21 10 1B 33 00 0A"},
        // Line feeds inside the text go out unchanged; the text is GB 18030.
        TextCase{"ChineseWithLineFeed", "中\n文", 1, 1, 30,
                 "1B 40 1B 61 00 1D 21 00 1B 33 1E D6 D0 0A CE C4 0A"}),
    CaseName());

class PrintTextRefuses : public ::testing::TestWithParam<TextCase> {};

// Cases such as AlignmentBeforeZoom break two values, and the message they expect shows the order:
// alignment first, then zoom and line spacing, and encoding last.
TEST_P(PrintTextRefuses, FirstFailingCheckDecides) {
    const TextCase& c = GetParam();
    EXPECT_TRUE(failsWithInvalidArgument(
        [&] { NormalPrint::printText(c.text, c.alignment, c.zoom, c.lineSpacing); }, c.expected));
}

// Each range is probed just outside both edges: alignment 0 and 4, zoom 0 and 5, spacing -1 and
// 256.
INSTANTIATE_TEST_SUITE_P(
    NormalPrint, PrintTextRefuses,
    ::testing::Values(TextCase{"AlignmentZero", "a", 0, 1, 0, alignmentMessage},
                      TextCase{"AlignmentFour", "a", 4, 1, 0, alignmentMessage},
                      TextCase{"AlignmentNegative", "a", -1, 1, 0, alignmentMessage},
                      TextCase{"AlignmentBeforeZoom", "a", 0, 5, 0, alignmentMessage},
                      TextCase{"ZoomZero", "a", 1, 0, 0, zoomMessage},
                      TextCase{"ZoomFive", "a", 1, 5, 0, zoomMessage},
                      TextCase{"LineSpacing256", "a", 1, 1, 256, zoomMessage},
                      TextCase{"LineSpacingNegative", "a", 1, 1, -1, zoomMessage},
                      // Parameters are checked before the text is converted.
                      TextCase{"ParametersBeforeEncoding", invalidUtf8, 1, 1, 300, zoomMessage}),
    CaseName());

TEST(NormalPrintText, UnencodableTextFailsWithEncodingFailed) {
    // With valid numbers, text that cannot be converted raises a different kind of error, which
    // failsToEncode checks.
    EXPECT_TRUE(failsToEncode([] { NormalPrint::printText(invalidUtf8, 1, 1, 30); }));
    // E4 opens a three-byte UTF-8 sequence and only one more byte follows, so the string ends
    // mid-character.
    EXPECT_TRUE(failsToEncode([] { NormalPrint::printText("中\xE4\xB8", 1, 1, 30); }));
}

// printBarcode ---------------------------------------------------------------------------------

TEST(NormalPrintBarcode, SampleContent) {
    // Arguments run width, height, type, text position, alignment. Trace: alignment 1 as 1B 61 00,
    // width 3 after 1D 77, height 100 as 64 after 1D 68, text position 2 after 1D 48, type 5 as 45
    // after 1D 6B, then length 13 as 0D, the content and 0A. There is no leading 1B 40 as in
    // printText.
    EXPECT_EQ(hexOf(NormalPrint::printBarcode("QZ20261030001", 3, 100, 5, 2, 1)),
              "1B 61 00 1D 77 03 1D 68 64 1D 48 02 1D 6B 45 0D " + sampleBarcodeHex + " 0A");
}

TEST(NormalPrintBarcode, AcceptsTheEdgesOfEveryRange) {
    // Type 9 goes out as 49 and type 1 as 41 below, so the type byte is 0x40 plus the type; height
    // 10 becomes 0A and alignment 3 becomes 02.
    EXPECT_EQ(hexOf(NormalPrint::printBarcode("1", 1, 10, 9, 0, 3)),
              "1B 61 02 1D 77 01 1D 68 0A 1D 48 00 1D 6B 49 01 31 0A");
    // The opposite edges: width 6, height 200 as C8, type 1, text position 3 and alignment 2.
    EXPECT_EQ(hexOf(NormalPrint::printBarcode("1", 6, 200, 1, 3, 2)),
              "1B 61 01 1D 77 06 1D 68 C8 1D 48 03 1D 6B 41 01 31 0A");
    // 255 is the longest content accepted; 15 command bytes, one length byte, the content and the
    // closing 0A give 16 + 255 + 1 = 272.
    const Bytes longest = NormalPrint::printBarcode(std::string(255, 'A'), 3, 100, 5, 2, 1);
    ASSERT_EQ(longest.size(), 16u + 255 + 1);
    // Index 15 is the length byte, so 255 shows as FF.
    EXPECT_EQ(longest[15], 0xFF);
    // Control characters are ASCII and go out unchanged.
    const Bytes control = NormalPrint::printBarcode(std::string("\r\n\0", 3), 3, 100, 5, 2, 1);
    // Past the first 14 bytes come the type byte 45, the length 03, the three bytes as given (NUL
    // included) and the closing 0A.
    EXPECT_EQ(hexOf(Bytes(control.begin() + 14, control.end())), "45 03 0D 0A 00 0A");
}

struct BarcodeFailure {
    const char* name;
    std::string content;
    // Same order as the printBarcode parameters, so each case reads like the call.
    std::int64_t width, height, type, textPosition, alignment;
    std::string message;
};

void PrintTo(const BarcodeFailure& c, std::ostream* os) {
    *os << c.name;
}

class PrintBarcodeRefuses : public ::testing::TestWithParam<BarcodeFailure> {};

// Content is checked before any number: ContentBeforeNumbers breaks every value yet gets the
// content message.
TEST_P(PrintBarcodeRefuses, FirstFailingCheckDecides) {
    const BarcodeFailure& c = GetParam();
    EXPECT_TRUE(failsWithInvalidArgument(
        [&] {
            NormalPrint::printBarcode(c.content, c.width, c.height, c.type, c.textPosition,
                                      c.alignment);
        },
        c.message));
}

// Content is counted in bytes of ASCII: é is non-ASCII, so NonAscii fails, and
// NonAsciiBeforeNumbers fails on content although width 7 is out of range too.
INSTANTIATE_TEST_SUITE_P(
    NormalPrint, PrintBarcodeRefuses,
    ::testing::Values(
        BarcodeFailure{"Empty", "", 3, 100, 5, 2, 1, barcodeContentMessage},
        BarcodeFailure{"TooLong", std::string(256, 'A'), 3, 100, 5, 2, 1, barcodeContentMessage},
        // A carriage return and line feed are two bytes.
        BarcodeFailure{"CrLfCountsTwo", std::string(254, 'A') + "\r\n", 3, 100, 5, 2, 1,
                       barcodeContentMessage},
        BarcodeFailure{"NonAscii", "caf\u00E9", 3, 100, 5, 2, 1, barcodeContentMessage},
        BarcodeFailure{"InvalidUtf8", invalidUtf8, 3, 100, 5, 2, 1, barcodeContentMessage},
        BarcodeFailure{"ContentBeforeNumbers", "", 0, 0, 0, 9, 9, barcodeContentMessage},
        BarcodeFailure{"NonAsciiBeforeNumbers", "\u00E9", 7, 100, 5, 2, 1, barcodeContentMessage},
        BarcodeFailure{"WidthZero", "1", 0, 100, 5, 2, 1, barcodeParameterMessage},
        BarcodeFailure{"WidthSeven", "1", 7, 100, 5, 2, 1, barcodeParameterMessage},
        BarcodeFailure{"HeightNine", "1", 3, 9, 5, 2, 1, barcodeParameterMessage},
        BarcodeFailure{"Height201", "1", 3, 201, 5, 2, 1, barcodeParameterMessage},
        BarcodeFailure{"TypeZero", "1", 3, 100, 0, 2, 1, barcodeParameterMessage},
        BarcodeFailure{"TypeTen", "1", 3, 100, 10, 2, 1, barcodeParameterMessage},
        BarcodeFailure{"TextPositionFour", "1", 3, 100, 5, 4, 1, barcodeParameterMessage},
        BarcodeFailure{"TextPositionNegative", "1", 3, 100, 5, -1, 1, barcodeParameterMessage},
        BarcodeFailure{"AlignmentFour", "1", 3, 100, 5, 2, 4, barcodeParameterMessage},
        BarcodeFailure{"AlignmentZero", "1", 3, 100, 5, 2, 0, barcodeParameterMessage}),
    CaseName());

// printQR --------------------------------------------------------------------------------------

TEST(NormalPrintQR, SingleCharacter) {
    // Arguments are content, module size, error correction, alignment. Trace: alignment 2 gives 1B
    // 61 01, module size 6 is the 06 ending the second block, level 2 is the 31 ending the third
    // (level plus 0x2F), and A is stored as 41 behind the count 04 00, the content length plus
    // three with the low byte first.
    EXPECT_EQ(hexOf(NormalPrint::printQR("A", 6, 2, 2)),
              "1B 61 01 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 06 1D 28 6B 03 00 31 45 "
              "31 1D 28 6B 04 00 31 50 30 41 1D 28 6B 03 00 31 51 30 0A");
}

TEST(NormalPrintQR, StoresGb18030BytesWithTheirByteCount) {
    // 中 becomes the two GB 18030 bytes D6 D0, so the count is 05 00, counting bytes, not
    // characters; module size 16 gives 10 and level 4 gives 33, the top of each range.
    EXPECT_EQ(hexOf(NormalPrint::printQR("中", 16, 4, 3)),
              "1B 61 02 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 10 1D 28 6B 03 00 31 45 "
              "33 1D 28 6B 05 00 31 50 30 D6 D0 1D 28 6B 03 00 31 51 30 0A");
}

TEST(NormalPrintQR, EmptyContentStoresNothing) {
    // Empty content still sends the store block, with count 03 00, and the print block; the lowest
    // values 1, 1, 1 give 01, 30 and 00.
    EXPECT_EQ(hexOf(NormalPrint::printQR("", 1, 1, 1)),
              "1B 61 00 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 01 1D 28 6B 03 00 31 45 "
              "30 1D 28 6B 03 00 31 50 30 1D 28 6B 03 00 31 51 30 0A");
}

TEST(NormalPrintQR, LengthLimitCountsEncodedBytes) {
    // 65532 is the largest content accepted: plus three it makes a count of 65535, which fills
    // both count bytes.
    const Bytes largest = NormalPrint::printQR(std::string(65532, 'a'), 6, 2, 2);
    // 45 bytes surround the content, as SingleCharacter's 46 bytes for one letter show.
    ASSERT_EQ(largest.size(), 65532u + 45);
    // The count sits at indexes 31 and 32: 28 bytes come before the store block, then its three
    // leading bytes.
    EXPECT_EQ(largest[31], 0xFF);
    EXPECT_EQ(largest[32], 0xFF);
    // The last nine bytes are the print block and 0A, so nothing is cut from the end of a
    // full-size job.
    EXPECT_EQ(hexOf(Bytes(largest.end() - 9, largest.end())), "1D 28 6B 03 00 31 51 30 0A");
    // One byte more would need a count of 65536, which two bytes cannot hold.
    EXPECT_TRUE(failsWithInvalidArgument(
        [] { NormalPrint::printQR(std::string(65533, 'a'), 6, 2, 2); }, qrLengthMessage));

    // 32766 Chinese characters are 65532 bytes; one more is too long although it is far fewer
    // than 65532 characters.
    std::string chinese;
    for (int i = 0; i < 32766; ++i) {
        chinese += "中";
    }
    EXPECT_EQ(NormalPrint::printQR(chinese, 6, 2, 2).size(), 65532u + 45);
    EXPECT_TRUE(failsWithInvalidArgument([&] { NormalPrint::printQR(chinese + "中", 6, 2, 2); },
                                         qrLengthMessage));
}

TEST(NormalPrintQR, ParametersAreCheckedBeforeTheContent) {
    // Each row puts one value just outside its range (module size 1...16, error correction 1...4,
    // alignment 1...3) while the content is invalid UTF-8, so the parameter message proves the
    // numbers are checked first.
    const struct {
        std::int64_t moduleSize, errorCorrection, alignment;
    } bad[] = {{17, 2, 2}, {0, 2, 2}, {6, 5, 2}, {6, 0, 2}, {6, 2, 0}, {6, 2, 4}, {-1, 2, 2}};
    for (const auto& c : bad) {
        EXPECT_TRUE(failsWithInvalidArgument(
            [&] {
                NormalPrint::printQR(invalidUtf8, c.moduleSize, c.errorCorrection, c.alignment);
            },
            qrParameterMessage))
            << c.moduleSize << " " << c.errorCorrection << " " << c.alignment;
    }
    // With valid numbers the same content fails to encode, which shows the parameter check really
    // was in front of it.
    EXPECT_TRUE(failsToEncode([] { NormalPrint::printQR(invalidUtf8, 6, 2, 2); }));
}

// Presets --------------------------------------------------------------------------------------

TEST(PrinterPresetsReceipt, AbcIsExact) {
    const Bytes receipt = PrinterPresets::receipt("abc");
    // 136 = 28 for the title (centred, double size) + 15 for the text + 30 for the sample barcode
    // + 48 for a QR of the same text + 13 for a blank line at spacing 50 (the 32 after 1B 33) + 2
    // for the closing 1B 6D.
    EXPECT_EQ(receipt.size(), 136u);
    EXPECT_EQ(
        hexOf(receipt),
        "1B 40 1B 61 01 1D 21 11 1B 33 1E " + titleHex +
            " 0A "
            "1B 40 1B 61 00 1D 21 00 1B 33 1E 61 62 63 0A "
            "1B 61 00 1D 77 03 1D 68 64 1D 48 02 1D 6B 45 0D " +
            sampleBarcodeHex +
            " 0A "
            "1B 61 01 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 06 1D 28 6B 03 00 31 45 31 "
            "1D 28 6B 06 00 31 50 30 61 62 63 1D 28 6B 03 00 31 51 30 0A "
            "1B 40 1B 61 00 1D 21 00 1B 33 32 20 0A "
            "1B 6D");
}

TEST(PrinterPresetsReceipt, EmptyTextStillPrintsEveryPiece) {
    // Empty text leaves the text piece with only its 0A and stores nothing in the QR, count 03 00,
    // as in printQR's empty case.
    const std::string hex = hexOf(PrinterPresets::receipt(""));
    EXPECT_EQ(
        hex,
        "1B 40 1B 61 01 1D 21 11 1B 33 1E " + titleHex +
            " 0A "
            "1B 40 1B 61 00 1D 21 00 1B 33 1E 0A "
            "1B 61 00 1D 77 03 1D 68 64 1D 48 02 1D 6B 45 0D " +
            sampleBarcodeHex +
            " 0A "
            "1B 61 01 1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 06 1D 28 6B 03 00 31 45 31 "
            "1D 28 6B 03 00 31 50 30 1D 28 6B 03 00 31 51 30 0A "
            "1B 40 1B 61 00 1D 21 00 1B 33 32 20 0A "
            "1B 6D");
}

TEST(PrinterPresetsReceipt, FailsWholeWithTheFirstFailingPiece) {
    EXPECT_TRUE(failsToEncode([] { PrinterPresets::receipt(invalidUtf8); }));
    EXPECT_TRUE(failsToEncode([] { PrinterPresets::receipt("ok\xE4\xB8"); }));
    // 65533 letters pass the text piece and fail only at the QR piece, whose byte limit the
    // receipt inherits.
    EXPECT_TRUE(failsWithInvalidArgument([] { PrinterPresets::receipt(std::string(65533, 'a')); },
                                         qrLengthMessage));
    // 130 fixed bytes plus the text twice, once printed and once as QR content; for abc that is
    // 130 + 2 x 3 = 136.
    EXPECT_EQ(PrinterPresets::receipt(std::string(65532, 'a')).size(), 130u + 2 * 65532);
}

TEST(PrinterPresetsLabel, AbcIsExact) {
    // The label starts with 1A 5B rather than 1B 40; the text abc sits NUL-terminated in the first
    // 1A 54 block and the title in the second.
    const Bytes label = PrinterPresets::label("abc");
    // 57 = 12 setup bytes + 13 for the text block + 26 for the title block + 1A 5D 00 + 1A 4F 00,
    // so 54 fixed bytes plus the three letters.
    EXPECT_EQ(label.size(), 57u);
    EXPECT_EQ(hexOf(label), "1A 5B 01 00 00 00 00 80 01 FA 00 00 "
                            "1A 54 01 0A 00 14 00 18 00 61 62 63 00 "
                            "1A 54 01 0A 00 46 00 18 00 " +
                                titleHex + " 00 1A 5D 00 1A 4F 00");
}

TEST(PrinterPresetsLabel, TextIsGb18030AndUnlimited) {
    const Bytes label = PrinterPresets::label("中文");
    // The text starts at index 21, after 12 setup bytes and the nine-byte head of its block; 中文
    // gives four GB 18030 bytes, then the NUL.
    EXPECT_EQ(hexOf(Bytes(label.begin() + 21, label.begin() + 26)), "D6 D0 CE C4 00");
    // 70000 bytes, far past the QR limit, pass because the label prints the text only as text.
    EXPECT_EQ(PrinterPresets::label(std::string(70000, 'x')).size(), 54u + 70000);
    EXPECT_TRUE(failsToEncode([] { PrinterPresets::label(invalidUtf8); }));
}

// CPCL -----------------------------------------------------------------------------------------

Bytes ascii(const std::string& text) {
    // Copies each char as one byte with no conversion, so it only builds the expected job for
    // ASCII text.
    return Bytes(text.begin(), text.end());
}

// The QR text goes in the MA line and the barcode in the BARCODE line, while CPCLPrint::label
// takes the barcode before the QR, so the calls below pass the two in swapped order.
std::string cpclJob(const std::string& text, const std::string& qr, const std::string& barcode) {
    return "! 0 200 200 250 1\r\nTEXT 24 0 10 15 " + text + "\r\nB QR 10 65 M 2 U 6\r\nMA," + qr +
           "\r\nENDQR\r\nBARCODE 128 2 1 70 10 180 " + barcode + "\r\nFORM\r\nPRINT\r\n";
}

TEST(CPCLPrintLabel, AbcIsExact) {
    const Bytes label = CPCLPrint::label("abc", "QZ20261030001", "abc");
    // 129 bytes: 110 fixed, plus 3 for the text, 3 for the QR and 13 for the barcode.
    EXPECT_EQ(label.size(), 129u);
    EXPECT_EQ(label, ascii(cpclJob("abc", "abc", "QZ20261030001")));
}

TEST(CPCLPrintLabel, LineBreaksInTheTextBecomeSpaces) {
    EXPECT_EQ(CPCLPrint::label("a\nb", "1", "q"), ascii(cpclJob("a b", "q", "1")));
    // Each CR and each LF becomes a space on its own, so CR LF gives two spaces and a trailing CR
    // a trailing space.
    EXPECT_EQ(CPCLPrint::label("a\r\nb\r", "1", "q"), ascii(cpclJob("a  b ", "q", "1")));
    // Only line feed and carriage return are replaced.
    const Bytes other = CPCLPrint::label("a\u2028b\vc", "", "");
    Bytes expected = ascii("! 0 200 200 250 1\r\nTEXT 24 0 10 15 a");
    append(expected, DataUtils::bytes("\u2028"));
    append(expected,
           ascii("b\vc\r\nB QR 10 65 M 2 U 6\r\nMA,\r\nENDQR\r\nBARCODE 128 2 1 70 10 180 "
                 "\r\nFORM\r\nPRINT\r\n"));
    EXPECT_EQ(other, expected);
}

TEST(CPCLPrintLabel, TextAndQrAreGb18030) {
    const Bytes label = CPCLPrint::label("中", "QZ1", "中文");
    const std::string hex = hexOf(label);
    EXPECT_NE(hex.find("35 20 D6 D0 0D 0A"), std::string::npos);          // "15 中"
    EXPECT_NE(hex.find("4D 41 2C D6 D0 CE C4 0D 0A"), std::string::npos); // "MA,中文"
    // Broken UTF-8 in the text or in the QR fails to encode once the single-line check has passed.
    EXPECT_TRUE(failsToEncode([] { CPCLPrint::label("\xE4\xB8", "1", "q"); }));
    EXPECT_TRUE(failsToEncode([] { CPCLPrint::label("a", "1", "\xE4\xB8"); }));
    EXPECT_TRUE(failsToEncode([] { CPCLPrint::label(invalidUtf8, "1", "q"); }));
}

struct CpclFailure {
    const char* name;
    std::string barcode;
    std::string qr;
};

void PrintTo(const CpclFailure& c, std::ostream* os) {
    *os << c.name;
}

class CPCLPrintRefuses : public ::testing::TestWithParam<CpclFailure> {};

// Each case breaks only the barcode or only the QR. The barcode must be ASCII; both refuse LF, CR,
// vertical tab and form feed, and U+0085, U+2028 and U+2029 are refused as well, while the QR may
// hold GB 18030 text between them.
TEST_P(CPCLPrintRefuses, SingleLineAsciiCodes) {
    EXPECT_TRUE(failsWithInvalidArgument(
        [] { CPCLPrint::label("text", GetParam().barcode, GetParam().qr); }, cpclMessage));
}

INSTANTIATE_TEST_SUITE_P(
    CPCLPrint, CPCLPrintRefuses,
    ::testing::Values(
        CpclFailure{"BarcodeNonAscii", "caf\u00E9", "q"},
        CpclFailure{"BarcodeNotUtf8", invalidUtf8, "q"},
        CpclFailure{"BarcodeLineFeed", "1\n2", "q"},
        CpclFailure{"BarcodeCarriageReturn", "1\r", "q"},
        CpclFailure{"BarcodeVerticalTab", "1\v", "q"}, CpclFailure{"BarcodeFormFeed", "\f", "q"},
        CpclFailure{"BarcodeNextLine", "1\u0085", "q"}, CpclFailure{"QrLineFeed", "1", "a\nb"},
        CpclFailure{"QrCarriageReturn", "1", "a\r"}, CpclFailure{"QrVerticalTab", "1", "\va"},
        CpclFailure{"QrFormFeed", "1", "a\fb"}, CpclFailure{"QrNextLine", "1", "a\u0085"},
        CpclFailure{"QrLineSeparator", "1", "中\u2028文"},
        CpclFailure{"QrParagraphSeparator", "1", "\u2029"},
        // The check runs before the whole job is converted.
        CpclFailure{"QrLineBreakBeforeEncoding", "1", "\n\xE4\xB8"}),
    CaseName());

TEST(CPCLPrintLabel, EmptyCodesAndTabsPass) {
    // Unlike printBarcode, empty codes are accepted.
    EXPECT_EQ(CPCLPrint::label("", "", ""), ascii(cpclJob("", "", "")));
    // A tab is not a line break, so it passes in both codes.
    EXPECT_EQ(CPCLPrint::label("t", "a\tb", "c\td"), ascii(cpclJob("t", "c\td", "a\tb")));
}

} // namespace
