// Texts kept as what to say until they are shown, then worded in Chinese or English.

#include "Wording.h"
#include "PrinterError.h"

#include <gtest/gtest.h>

namespace {

constexpr Phrase wrote{"{0} 写入失败（已接收 {1}/{2} 字节）{3}",
                       "{0}: write failed ({1}/{2} bytes taken){3}"};
constexpr Phrase port{"串口 {0}", "serial port {0}"};
constexpr Phrase quiet{"：{0} 秒内没有接收数据", ": nothing taken for {0} seconds"};
constexpr Phrase places{"{0} 处无法显示", "{0} places cannot be shown",
                        "{0} place cannot be shown"};
constexpr Phrase swapped{"{1} 在 {0} 之后", "{0} before {1}"};

TEST(Wording, FillsItsPlacesInEitherLanguageWithPhrasesInsideWordedAlike) {
    // The inner Wordings are worded in the same language as the outer one, so chinese() gives "串口
    // /dev/ttyS0" in {0} while english() gives "serial port /dev/ttyS0", and the numbers 4096 and
    // 300000 go into {1} and {2} as decimal text.
    const Wording message(wrote, {Wording(port, {"/dev/ttyS0"}), Wording::number(4096),
                                  Wording::number(300000), Wording(quiet, {"0.5"})});
    EXPECT_EQ(message.chinese(), "串口 /dev/ttyS0 写入失败（已接收 4096/300000 字节）：0.5 "
                                 "秒内没有接收数据");
    EXPECT_EQ(message.english(),
              "serial port /dev/ttyS0: write failed (4096/300000 bytes taken): nothing taken for "
              "0.5 seconds");
    // Each language puts the values where its own grammar wants them.
    EXPECT_EQ(Wording(swapped, {"A", "B"}).chinese(), "B 在 A 之后");
    EXPECT_EQ(Wording(swapped, {"A", "B"}).english(), "A before B");
}

TEST(Wording, EnglishSaysOneApartFromMany) {
    struct Case {
        std::int64_t count;
        const char* english;
    };
    for (const Case& c :
         {Case{0, "0 places cannot be shown"}, Case{1, "1 place cannot be shown"},
          Case{2, "2 places cannot be shown"}, Case{11, "11 places cannot be shown"}}) {
        // Wording::number passes the count as a value the phrase can look at, so English picks the
        // third template for exactly 1 and the second for 0, 2 and 11, while Chinese keeps its one
        // template for every count.
        const Wording message(places, {Wording::number(c.count)});
        EXPECT_EQ(message.english(), c.english);
        EXPECT_EQ(message.chinese(), std::to_string(c.count) + " 处无法显示");
    }
}

TEST(Wording, TextSaidAsItIsAndMissingValues) {
    EXPECT_EQ(Wording("lp: Error - no such queue").english(), "lp: Error - no such queue");
    // Plain text given to the constructor is returned as it is, even when it is not in the
    // language that was asked for.
    EXPECT_EQ(Wording("打印失败").english(), "打印失败"); // someone else's text stays theirs
    EXPECT_TRUE(Wording().empty());
    // A missing {0} becomes empty text, which leaves the trailing space of "serial port " in
    // place.
    EXPECT_EQ(Wording(port).english(), "serial port "); // a value not given is left out
    // Values beyond the ones the template names are ignored, so "b" never appears.
    EXPECT_EQ(Wording(port, {"a", "b"}).chinese(), "串口 a");
}

TEST(PrinterErrorWording, TheCommandLineReadsChineseAndTheWindowAsksForItsLanguage) {
    const PrinterError error = PrinterError::openFailed(Wording(port, {"/dev/ttyUSB0"}));
    // With no language given, message() and what() both give the Chinese wording.
    EXPECT_EQ(error.message(), "串口 /dev/ttyUSB0");
    EXPECT_STREQ(error.what(), "串口 /dev/ttyUSB0");
    EXPECT_EQ(error.message(ResolvedLanguage::english), "serial port /dev/ttyUSB0");
    // Equality here holds between a Phrase-built error and one built from the same Chinese text,
    // as long as the kind is the same; a different kind is unequal even with the same text.
    EXPECT_EQ(error, PrinterError::openFailed("串口 /dev/ttyUSB0"));
    EXPECT_NE(error, PrinterError::writeFailed("串口 /dev/ttyUSB0"));
    EXPECT_EQ(PrinterError::notConnected().message(ResolvedLanguage::english),
              "Printer channel not connected");
    // notConnected has English text only, so the default Chinese message() is empty.
    EXPECT_EQ(PrinterError::notConnected().message(), "");
}

} // namespace
