/*
 * Pins the text and byte helpers in DataUtils: reading hex text, writing bytes as hex,
 * little-endian UInt16, and UTF-8 to GB18030 conversion, including the code points where the 2000
 * table is used in place of the converter's. Parameterised suites name each case after its `name`
 * field, and each PrintTo prints only that name, so a failure shows a case name rather than raw
 * bytes. The PrinterError tests point the error language at a test variable through LanguageGuard.
 * Tests of the language chosen on first use run in a child process. The last test pins Utf8's
 * conversion of device strings, including U+FFFD replacement.
 */
#include "DataUtils.h"
#include "CommandsTestSupport.h"
#include "PrinterError.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

using namespace CommandsTestSupport;

namespace {

// The two exact messages HexRefuses expects: an odd count of characters and a pair that does not
// read.
const std::string oddMessage = "十六进制内容必须包含完整的字节";
const std::string formatMessage = "十六进制内容格式错误";

struct HexCase {
    const char* name;
    std::string text;
    std::string expected; // hexString of the result
};

// gtest finds this PrintTo by argument-dependent lookup and uses it to print the parameter.
void PrintTo(const HexCase& c, std::ostream* os) {
    *os << c.name;
}

class HexAccepts : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexAccepts, ReadsBytes) {
    EXPECT_EQ(hexOf(DataUtils::hex(GetParam().text)), GetParam().expected);
}

// Separators are removed before pairing, so "1 23 4" pairs as 12 34. A '+' counts as a character
// and, first in a pair, reads as a zero high digit: "+A" gives 0A and "FF+7 00" gives FF 07 00.
INSTANTIATE_TEST_SUITE_P(
    DataUtils, HexAccepts,
    ::testing::Values(
        HexCase{"Spaced", "12 54", "12 54"},
        HexCase{"MixedSeparatorsAndCase", "1B-40,1b 40", "1B 40 1B 40"},
        HexCase{"TabsSpacesCrLf", "\t 1b \t 40 \r\n", "1B 40"},
        HexCase{"SeparatorsRemovedBeforePairing", "1 23 4", "12 34"},
        HexCase{"DashInsidePair", "1-2", "12"}, HexCase{"Empty", "", ""},
        HexCase{"OnlySeparators", " ,-\t\r\n,", ""}, HexCase{"PlusDigit", "+A", "0A"},
        HexCase{"PlusDigitBetweenPairs", "FF+7 00", "FF 07 00"},
        HexCase{"AllByteValuesAtEdges", "00ff7F80", "00 FF 7F 80"},
        // Every Unicode White_Space character separates, not only ASCII ones.
        HexCase{"UnicodeWhiteSpace",
                "1\u00852\u00A03\u16804\u20005\u200A6\u20287\u20298\u202F9\u205FA\u3000B\v"
                "C\fD\u2009E",
                "12 34 56 78 9A BC DE"}),
    CaseName());

struct HexFailure {
    const char* name;
    std::string text;
    std::string message;
};

void PrintTo(const HexFailure& c, std::ostream* os) {
    *os << c.name;
}

class HexRefuses : public ::testing::TestWithParam<HexFailure> {};

// GetParam is static in gtest, so the lambda needs no capture to reach the case.
TEST_P(HexRefuses, WithMessage) {
    EXPECT_TRUE(
        failsWithInvalidArgument([] { DataUtils::hex(GetParam().text); }, GetParam().message));
}

// "+-" shows that the '-' is removed as a separator, leaving a lone '+' and so an odd count rather
// than a format error.
INSTANTIATE_TEST_SUITE_P(
    DataUtils, HexRefuses,
    ::testing::Values(
        // No "0x" handling: the pair "0x" does not read.
        HexFailure{"ZeroXPrefix", "0x12", formatMessage}, HexFailure{"OddCount", "123", oddMessage},
        HexFailure{"NotADigit", "1G", formatMessage},
        // The length is tested before any pair is read.
        HexFailure{"OddAndMalformed", "1G3", oddMessage},
        HexFailure{"OddAfterCleaning", "12 3-4,5", oddMessage},
        // Full-width digits are not white space and not hexadecimal digits.
        HexFailure{"FullWidthDigits", "\uFF11\uFF12", formatMessage},
        HexFailure{"FullWidthDigitsOdd", "\uFF11", oddMessage},
        HexFailure{"PlusInSecondPlace", "A+", formatMessage},
        HexFailure{"PlusAlone", "++", formatMessage},
        HexFailure{"MinusSignIsASeparatorSoPlusRemains", "+-", oddMessage},
        // A malformed pair after good ones still fails the whole call.
        HexFailure{"LatePairFails", "1B 40 ZZ", formatMessage},
        // Text that is not UTF-8 is malformed input, never a crash.
        HexFailure{"InvalidUtf8", std::string("\xFF\xFE", 2), formatMessage},
        HexFailure{"SoftHyphenIsNotASeparator", "1\u00AD23", formatMessage},
        HexFailure{"ZeroWidthSpaceIsNotWhiteSpace", "12\u200B3", formatMessage}),
    CaseName());

TEST(DataUtilsHexString, FormatsUpperCaseJoinedBySingleSpaces) {
    EXPECT_EQ(DataUtils::hexString(Bytes{0x00, 0x0A, 0xFF}), "00 0A FF");
    EXPECT_EQ(DataUtils::hexString(Bytes{}), "");
    EXPECT_EQ(DataUtils::hexString(Bytes{0xAB}), "AB");
    EXPECT_EQ(DataUtils::hexString(Bytes{0x1B, 0x40, 0x0A}), "1B 40 0A");
}

// 256 bytes at two digits each, with 255 single spaces between them, give 256 * 3 - 1 = 767
// characters. Feeding that text back to hex must give the same bytes.
TEST(DataUtilsHexString, RoundTripsEveryByteThroughHex) {
    Bytes all;
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<std::uint8_t>(value));
    }
    const std::string text = DataUtils::hexString(all);
    EXPECT_EQ(text.size(), 256u * 3 - 1);
    EXPECT_EQ(DataUtils::hex(text), all);
}

// 384 is 0x0180, so the low byte 80 comes first, then 01.
TEST(DataUtilsUint16LE, WritesLowByteFirstWithinRange) {
    EXPECT_EQ(hexOf(DataUtils::uint16LE(384)), "80 01");
    EXPECT_EQ(hexOf(DataUtils::uint16LE(65535)), "FF FF");
    EXPECT_EQ(hexOf(DataUtils::uint16LE(0)), "00 00");
    EXPECT_EQ(hexOf(DataUtils::uint16LE(256)), "00 01");
}

// The message gives the refused value in decimal across the full signed 64-bit range, INT64_MIN
// included.
TEST(DataUtilsUint16LE, RefusesValuesOutsideWithTheDecimalValue) {
    EXPECT_TRUE(failsWithInvalidArgument([] { DataUtils::uint16LE(65536); },
                                         "参数超出 UInt16 范围：65536"));
    EXPECT_TRUE(
        failsWithInvalidArgument([] { DataUtils::uint16LE(-1); }, "参数超出 UInt16 范围：-1"));
    EXPECT_TRUE(failsWithInvalidArgument([] { DataUtils::uint16LE(INT64_MIN); },
                                         "参数超出 UInt16 范围：-9223372036854775808"));
}

struct EncodingCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class Gb18030Encodes : public ::testing::TestWithParam<EncodingCase> {};

// `expected` is the hexString of the GB18030 bytes, compared as text.
TEST_P(Gb18030Encodes, Pinned) {
    EXPECT_EQ(hexOf(DataUtils::bytes(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    DataUtils, Gb18030Encodes,
    ::testing::Values(EncodingCase{"Ascii", "abc", "61 62 63"}, EncodingCase{"Empty", "", ""},
                      EncodingCase{"TwoByteChinese", "中文", "D6 D0 CE C4"},
                      EncodingCase{"LatinAccent", "é", "A8 A6"}, EncodingCase{"Euro", "€", "A2 E3"},
                      EncodingCase{"FourByteEmoji", "\U0001F600", "94 39 FC 36"},
                      // U+0080 has no two-byte form; a zero byte passes through.
                      EncodingCase{"FourByteLatin1", "\u0080", "81 30 81 30"},
                      EncodingCase{"ZeroByte", std::string("a\0b", 3), "61 00 62"},
                      // No byte-order mark is written.
                      EncodingCase{"Mixed", "a中\U0001F600", "61 D6 D0 94 39 FC 36"}),
    CaseName());

// Refusal cases reuse EncodingCase, and their empty `expected` is not read.
class Gb18030Refuses : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Gb18030Refuses, WithEncodingFailed) {
    EXPECT_TRUE(failsToEncode([] { DataUtils::bytes(GetParam().text); }));
}

INSTANTIATE_TEST_SUITE_P(
    DataUtils, Gb18030Refuses,
    ::testing::Values(EncodingCase{"InvalidByte", std::string("ab\xFF"), ""},
                      EncodingCase{"LoneContinuation", std::string("\x80"), ""},
                      EncodingCase{"TruncatedAtEnd", std::string("abc\xE4\xB8"), ""},
                      EncodingCase{"TruncatedInMiddle",
                                   std::string("\xE4\xB8"
                                               "abc"),
                                   ""},
                      EncodingCase{"Overlong", std::string("\xC0\xAF"), ""},
                      EncodingCase{"EncodedSurrogate", std::string("\xED\xA0\x80"), ""},
                      EncodingCase{"BeyondUnicode", std::string("\xF4\x90\x80\x80"), ""},
                      // After a valid prefix and a character from the 2000 table, so a partly
                      // converted result is never returned.
                      EncodingCase{"InvalidAfterTableCharacter", std::string("中\uE864\xFF"), ""}),
    CaseName());

// Every code point where the GB 18030-2000 table differs from the converter's newer one, with
// the 2000 bytes: 24 private-use characters the converter refuses, then 26 it encodes otherwise.
struct TableCase {
    // The code point to convert.
    char32_t codePoint;
    // The expected bytes, written as hexString text.
    const char* expected;
};

// The first 24 rows are the characters the converter refuses and the other 26 are those it encodes
// differently, a count checked by the ASSERT in the test below.
const TableCase gb18030TableCases[] = {
    {0xE78D, "A6 D9"},        {0xE78E, "A6 DA"},        {0xE78F, "A6 DB"},
    {0xE790, "A6 DC"},        {0xE791, "A6 DD"},        {0xE792, "A6 DE"},
    {0xE793, "A6 DF"},        {0xE794, "A6 EC"},        {0xE795, "A6 ED"},
    {0xE796, "A6 F3"},        {0xE816, "FE 51"},        {0xE817, "FE 52"},
    {0xE818, "FE 53"},        {0xE81E, "FE 59"},        {0xE826, "FE 61"},
    {0xE82B, "FE 66"},        {0xE82C, "FE 67"},        {0xE831, "FE 6C"},
    {0xE832, "FE 6D"},        {0xE83B, "FE 76"},        {0xE843, "FE 7E"},
    {0xE854, "FE 90"},        {0xE855, "FE 91"},        {0xE864, "FE A0"},

    {0x1E3F, "81 35 F4 37"},  {0xE7C7, "A8 BC"},        {0x9FB4, "82 35 90 37"},
    {0x9FB5, "82 35 90 38"},  {0x9FB6, "82 35 90 39"},  {0x9FB7, "82 35 91 30"},
    {0x9FB8, "82 35 91 31"},  {0x9FB9, "82 35 91 32"},  {0x9FBA, "82 35 91 33"},
    {0x9FBB, "82 35 91 34"},  {0xFE10, "84 31 82 36"},  {0xFE11, "84 31 82 37"},
    {0xFE12, "84 31 82 38"},  {0xFE13, "84 31 82 39"},  {0xFE14, "84 31 83 30"},
    {0xFE15, "84 31 83 31"},  {0xFE16, "84 31 83 32"},  {0xFE17, "84 31 83 33"},
    {0xFE18, "84 31 83 34"},  {0xFE19, "84 31 83 35"},  {0x20087, "95 32 90 31"},
    {0x20089, "95 32 90 33"}, {0x200CC, "95 32 97 30"}, {0x215D7, "95 36 B9 37"},
    {0x2298F, "96 30 BA 35"}, {0x241FE, "96 35 B6 30"},
};

// Builds the UTF-8 bytes of one code point from the table: the lead byte carries the top bits and
// each following byte carries six bits under the 0x80 marker. The final six bits are appended
// after the branches. For U+E78D: E0|0xE = EE, 80|((0xE78D>>6)&0x3F) = 9E, 80|0x0D = 8D.
std::string utf8Of(char32_t c) {
    std::string text;
    if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    text += static_cast<char>(0x80 | (c & 0x3F));
    return text;
}

// The trace prints the code point in hex. The second check puts each character between 'a' (61)
// and 中 (D6 D0), so the table's bytes must join the converter's bytes on both sides.
TEST(DataUtilsBytes, TakesThe2000TableBytesWhereEditionsDiffer) {
    ASSERT_EQ(std::size(gb18030TableCases), 50u);
    for (const TableCase& c : gb18030TableCases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.codePoint));
        EXPECT_EQ(hexOf(DataUtils::bytes(utf8Of(c.codePoint))), c.expected);
        // Inside a text the converter handles around them.
        EXPECT_EQ(hexOf(DataUtils::bytes("a" + utf8Of(c.codePoint) + "中")),
                  std::string("61 ") + c.expected + " D6 D0");
    }
}

// Code points one step either side of the table's ranges must keep the converter's bytes. For
// U+E78C and U+E797 only the two-byte length is pinned.
TEST(DataUtilsBytes, NeighboursOfTheTableComeFromTheConverter) {
    EXPECT_EQ(hexOf(DataUtils::bytes("\u9FB3\u9FBC")), "82 35 90 36 82 35 91 35");
    EXPECT_EQ(hexOf(DataUtils::bytes("\uFE0F\uFE1A")), "84 31 82 35 84 31 83 36");
    EXPECT_EQ(hexOf(DataUtils::bytes("\u1E3E\u1E40")), "81 35 F4 36 81 35 F4 38");
    EXPECT_EQ(hexOf(DataUtils::bytes("\U00020086\U00020088")), "95 32 90 30 95 32 90 32");
    EXPECT_EQ(DataUtils::bytes("\uE78C").size(), 2u);
    EXPECT_EQ(DataUtils::bytes("\uE797").size(), 2u);
}

TEST(DataUtilsBytes, TableCharactersBackToBack) {
    EXPECT_EQ(hexOf(DataUtils::bytes("\uE78D\u1E3F\uE7C7")), "A6 D9 81 35 F4 37 A8 BC");
}

// Each repeat is 2 + 4 + 1 = 7 bytes, so 20000 repeats must give 140000 bytes with nothing cut
// off.
TEST(DataUtilsBytes, LongTextConvertsWhole) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "中\u0080a";
    }
    EXPECT_EQ(DataUtils::bytes(text).size(), 20000u * 7);
}

// Points the error's language at a test value for one test, then back at the environment.
ResolvedLanguage testLanguage = ResolvedLanguage::chinese;

// While it lives, the error language is read from testLanguage on each call, so a test can switch
// language mid-way. Passing nullptr in the destructor hands the choice back. Copying is deleted so
// the source is reset only once.
class LanguageGuard {
public:
    LanguageGuard() {
        ErrorLanguage::setSource([] { return testLanguage; });
    }
    ~LanguageGuard() { ErrorLanguage::setSource(nullptr); }
    LanguageGuard(const LanguageGuard&) = delete;
    LanguageGuard& operator=(const LanguageGuard&) = delete;
};

// The error is built while the language is Chinese and then read in both languages. Its
// description therefore follows the language at the time of the call, not at construction.
// notConnected carries an empty message.
TEST(PrinterErrorDescription, NotConnectedFollowsTheInterfaceLanguage) {
    LanguageGuard guard;
    const PrinterError error = PrinterError::notConnected();
    testLanguage = ResolvedLanguage::english;
    EXPECT_EQ(error.errorDescription(), "Printer channel not connected");
    EXPECT_STREQ(error.what(), "Printer channel not connected");
    testLanguage = ResolvedLanguage::chinese;
    EXPECT_EQ(error.errorDescription(), "打印通道尚未连接");
    EXPECT_STREQ(error.what(), "打印通道尚未连接");
    EXPECT_EQ(error.message(), "");
}

// Even in English, every other kind returns its message as is, a Chinese one included. The loop
// also pins each kind's number to its position, 0 to 6, with notConnected at 7.
TEST(PrinterErrorDescription, EveryOtherCaseIsItsMessageUnchanged) {
    LanguageGuard guard;
    testLanguage = ResolvedLanguage::english;
    const PrinterError errors[] = {
        PrinterError::invalidArgument("a"),
        PrinterError::encodingFailed("b"),
        PrinterError::deviceNotFound("c"),
        PrinterError::openFailed("d"),
        PrinterError::writeFailed("e"),
        PrinterError::readFailed("f"),
        PrinterError::commandFailed("打印失败：x"),
    };
    const char* expected[] = {"a", "b", "c", "d", "e", "f", "打印失败：x"};
    for (std::size_t i = 0; i < std::size(errors); ++i) {
        EXPECT_EQ(errors[i].errorDescription(), expected[i]);
        EXPECT_STREQ(errors[i].what(), expected[i]);
        EXPECT_EQ(static_cast<std::size_t>(errors[i].kind()), i);
    }
    EXPECT_EQ(static_cast<int>(PrinterError::notConnected().kind()), 7);
}

// In these cases, names beginning with "zh" give Chinese, and anything else, "C" and empty
// included, gives English.
TEST(PrinterErrorDescription, LanguageFromThePreferredLanguage) {
    EXPECT_EQ(ErrorLanguage::fromPreferred("zh-Hans-CN"), ResolvedLanguage::chinese);
    EXPECT_EQ(ErrorLanguage::fromPreferred("zh_CN.UTF-8"), ResolvedLanguage::chinese);
    EXPECT_EQ(ErrorLanguage::fromPreferred("en_US"), ResolvedLanguage::english);
    EXPECT_EQ(ErrorLanguage::fromPreferred("C"), ResolvedLanguage::english);
    EXPECT_EQ(ErrorLanguage::fromPreferred(""), ResolvedLanguage::english);
}

// The language is decided on first use, so each case runs in a fresh process.
void expectFirstUse(const char* languageVariable, ResolvedLanguage expected) {
    // The "threadsafe" style runs the child as a fresh run of the test binary, so the language has
    // not yet been decided there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child clears all four locale variables, optionally sets LANGUAGE, and exits 0 only if
    // current() matches. The empty pattern accepts any output on stderr.
    EXPECT_EXIT(
        {
            for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
                unsetenv(name);
            }
            if (languageVariable != nullptr) {
                setenv("LANGUAGE", languageVariable, 1);
            }
            std::exit(ErrorLanguage::current() == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The first entry in the LANGUAGE list decides, and with no variable set the result is English.
TEST(PrinterErrorDescription, FirstUseReadsThePreferredLanguages) {
    expectFirstUse("zh_CN:en", ResolvedLanguage::chinese);
    expectFirstUse("en_GB:zh_CN", ResolvedLanguage::english);
    expectFirstUse(nullptr, ResolvedLanguage::english);
}

} // namespace

// Device strings arrive as UTF-16 (USB descriptors) and UTF-32 (hidapi): what is well formed is
// kept exactly, what is not becomes U+FFFD instead of vanishing or merging with its neighbour.
TEST(Utf8Encoding, DeviceStringsToUtf8) {
    struct Case {
        std::u16string utf16;
        std::string expected;
    };
    // A lone high surrogate becomes one U+FFFD (EF BF BD) and its neighbour is kept. A reversed
    // pair gives two replacements, and a high surrogate at the end gives one.
    const std::vector<Case> cases = {
        {u"", ""},
        {u"POS-58", "POS-58"},
        {u"打印机", "打印机"},
        {u"\u00E9\u0800", "\xC3\xA9\xE0\xA0\x80"},
        {u"\U0001F5A8", "\xF0\x9F\x96\xA8"}, // a surrogate pair
        {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xEF\xBF\xBD"
                                                       "b"},
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::u16string{u'x', char16_t(0xD83D)}, "x\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8::fromUtf16(c.utf16), c.expected);
    }
    EXPECT_EQ(Utf8::encode(U"a\u00E9\U0001F5A8"), "a\xC3\xA9\xF0\x9F\x96\xA8");
    // In UTF-32 input, a surrogate and 0x110000, which is past the last code point, each become
    // one U+FFFD.
    EXPECT_EQ(Utf8::encode(std::u32string{char32_t(0xD800), char32_t(0x110000), U'b'}),
              "\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
    // Encoding what decoding gave is the identity on well-formed text.
    const std::string text = "QZ 打印机 \xF0\x9F\x96\xA8 é";
    // decode gives a value that is dereferenced here, so this well-formed text must decode.
    EXPECT_EQ(Utf8::encode(*Utf8::decode(text)), text);
}
