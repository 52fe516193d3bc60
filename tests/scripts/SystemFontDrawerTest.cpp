// The drawer on the fonts of this system: right-to-left and mixed lines in the order they are
// read, sizes that follow the printer's cell and width factor, colour emoji made black and
// white, the bounds it keeps and the error that names a character no font has.

#include "SystemFontDrawer.h"
#include "CommandsTestSupport.h"
#include "DrawnDots.h"
#include "ErrorOf.h"
#include "PrinterError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using DrawnDots::Grid;

namespace {

/// One drawer for the whole suite: fontconfig's list is read once.
SystemFontDrawer& drawer() {
    static SystemFontDrawer shared;
    return shared;
}

Grid drawn(const std::string& text, ScriptDrawing::RunStyle style = {}) {
    return DrawnDots::grid(drawer().draw(text, style));
}

struct OrderCase {
    const char* name;
    std::string line;
    std::vector<std::string> words; // in the order they are read
    std::vector<int> leftToRight;   // the words' indexes as they stand on paper, from the left
    bool rightToLeft;               // the line's own direction
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

/// Where a word drawn alone stands in the line: the column where it agrees best.
struct Found {
    int column = -1;
    double likeness = 0;
};

Found find(const Grid& word, const Grid& line) {
    Found best;
    for (int column = 0; column + word.width <= line.width; ++column) {
        const double likeness =
            DrawnDots::likeness(word, DrawnDots::columns(line, column, word.width));
        if (likeness > best.likeness) {
            best = {column, likeness};
        }
    }
    return best;
}

class ScriptOrder : public ::testing::TestWithParam<OrderCase> {};

// Each word is drawn alone and looked for in the whole line: the words stand in the order the
// line's script and the bidirectional algorithm give them.
TEST_P(ScriptOrder, WordsStandInReadingOrder) {
    const OrderCase& c = GetParam();
    const ScriptDrawing::Bitmap line = drawer().draw(c.line, {});
    EXPECT_EQ(line.rightToLeft, c.rightToLeft);
    const Grid lineDots = DrawnDots::grid(line);
    std::vector<std::pair<int, int>> columns; // column, word
    for (std::size_t i = 0; i < c.words.size(); ++i) {
        // Only the columns with ink: the spaces beside a word are not part of it.
        const Found found = find(DrawnDots::inkColumns(drawn(c.words[i])), lineDots);
        EXPECT_GE(found.likeness, 0.95) << c.words[i] << " is not in the line as drawn alone";
        columns.emplace_back(found.column, static_cast<int>(i));
    }
    std::sort(columns.begin(), columns.end());
    std::vector<int> order;
    for (const auto& [column, word] : columns) {
        order.push_back(word);
    }
    EXPECT_EQ(order, c.leftToRight);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptOrder,
    ::testing::Values(
        OrderCase{"HebrewWords", "שלום עולם", {"שלום", "עולם"}, {1, 0}, true},
        OrderCase{"ArabicWords", "مرحبا بالعالم", {"مرحبا", "بالعالم"}, {1, 0}, true},
        OrderCase{"ArabicThenNumber", "المجموع 25", {"المجموع", "25"}, {1, 0}, true},
        OrderCase{"HebrewAroundLatin", "שלום abc עולם", {"שלום", "abc", "עולם"}, {2, 1, 0}, true},
        OrderCase{"LatinAroundHebrew", "ab שלום cd", {"ab", "שלום", "cd"}, {0, 1, 2}, false},
        OrderCase{"ThaiWords", "สวัสดี ครับ", {"สวัสดี", "ครับ"}, {0, 1}, false},
        OrderCase{"ThaiThenArabic", "ราคา مرحبا", {"ราคา", "مرحبا"}, {0, 1}, false}),
    CommandsTestSupport::CaseName());

struct SizeCase {
    const char* name;
    std::string text;
    int widthFactor;
    bool emphasis;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptWidth : public ::testing::TestWithParam<SizeCase> {};

// The width factor widens every dot as the printer does: each column of the normal drawing,
// repeated.
TEST_P(ScriptWidth, FollowsTheWidthFactor) {
    const SizeCase& c = GetParam();
    const Grid normal = drawn(c.text, {24, 1, c.emphasis});
    const Grid wide = drawn(c.text, {24, c.widthFactor, c.emphasis});
    ASSERT_GT(normal.width, 0);
    ASSERT_EQ(wide.width, normal.width * c.widthFactor);
    ASSERT_EQ(wide.height, 24);
    for (int y = 0; y < wide.height; ++y) {
        for (int x = 0; x < wide.width; ++x) {
            ASSERT_EQ(wide.at(x, y), normal.at(x / c.widthFactor, y)) << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptWidth,
                         ::testing::Values(SizeCase{"ArabicDouble", "مرحبا", 2, false},
                                           SizeCase{"ThaiTriple", "สวัสดี", 3, false},
                                           SizeCase{"DevanagariEmphasisedDouble", "नमस्ते", 2, true},
                                           SizeCase{"HebrewWidest", "שלום", 8, false}),
                         CommandsTestSupport::CaseName());

// A taller cell draws a larger font, not stretched dots; emphasis draws bolder in the same cell.
TEST(ScriptSize, TallCellAndEmphasis) {
    const std::string text = "مرحبا بالعالم";
    const Grid normal = drawn(text);
    const Grid tall = drawn(text, {48, 1, false});
    const Grid emphasised = drawn(text, {24, 1, true});
    EXPECT_EQ(normal.height, 24);
    EXPECT_EQ(tall.height, 48);
    EXPECT_NEAR(tall.width, 2 * normal.width, 3);
    EXPECT_GT(tall.inkCount(), 3 * normal.inkCount());
    EXPECT_EQ(emphasised.height, 24);
    EXPECT_NEAR(emphasised.width, normal.width, 2);
    EXPECT_GT(emphasised.inkCount(), normal.inkCount() * 5 / 4);
}

// An emoji only a colour font has (fonts-noto-color-emoji) comes out as its outline and its dark
// features, not as a solid blot and not as nothing.
TEST(ScriptColourEmoji, DrawsOutlineAndFeatures) {
    const Grid face = DrawnDots::cropped(drawn("\U0001F972")); // smiling face with tear
    ASSERT_GT(face.width, 0);
    EXPECT_GE(face.height, 18);
    EXPECT_GE(face.width, 18);
    const double share = static_cast<double>(face.inkCount()) / (face.width * face.height);
    EXPECT_GT(share, 0.15);
    EXPECT_LT(share, 0.6);
    // The outline: ink on each side of the middle row and column.
    EXPECT_TRUE(face.at(face.width / 2, 0) || face.at(face.width / 2, 1));
    EXPECT_TRUE(face.at(0, face.height / 2) || face.at(1, face.height / 2));
}

// Nothing to draw: an empty run, or only characters that are never seen.
TEST(ScriptSize, NothingVisibleDrawsNoColumns) {
    for (const std::string text : {"", "\u200D", "\u200F\uFE0F"}) {
        const ScriptDrawing::Bitmap bitmap = drawer().draw(text, {});
        EXPECT_EQ(bitmap.width, 0) << text;
        EXPECT_EQ(bitmap.height, 24) << text;
    }
}

// However long the run and wide the factor, the bitmap stays within the bound.
TEST(ScriptSize, WidestRunIsCut) {
    std::string text;
    for (int i = 0; i < ScriptDrawing::maxRunCharacters; ++i) {
        text += "ש";
    }
    const ScriptDrawing::Bitmap bitmap =
        drawer().draw(text, {ScriptDrawing::maxCellHeight, ScriptDrawing::maxWidthFactor, true});
    EXPECT_EQ(bitmap.height, ScriptDrawing::maxCellHeight);
    EXPECT_LE(bitmap.width, ScriptDrawing::maxWidth);
    EXPECT_GT(bitmap.width, ScriptDrawing::maxWidth - 8 * 200);
}

struct FailureCase {
    const char* name;
    std::string text;
    ScriptDrawing::RunStyle style;
    PrinterError::Kind kind;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptRefuses : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ScriptRefuses, WithOneClearError) {
    const FailureCase& c = GetParam();
    const auto error = errorOf([&] { drawer().draw(c.text, c.style); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), c.kind);
    EXPECT_EQ(error->message(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptRefuses,
    ::testing::Values(FailureCase{"PrivateUseNoFontHas",
                                  "\uE000",
                                  {},
                                  PrinterError::Kind::encodingFailed,
                                  "没有已安装的字体能显示字符 U+E000"},
                      FailureCase{"FirstUnknownAfterKnownOnes",
                                  "مرحبا \U0010FFFD\uE000",
                                  {},
                                  PrinterError::Kind::encodingFailed,
                                  "没有已安装的字体能显示字符 U+10FFFD"},
                      FailureCase{"NotUtf8",
                                  "\xD9\x85\xFF",
                                  {},
                                  PrinterError::Kind::encodingFailed,
                                  "要绘制的文字不是有效的 UTF-8"},
                      FailureCase{"LineFeed",
                                  "שלום\nעולם",
                                  {},
                                  PrinterError::Kind::invalidArgument,
                                  "要绘制的文字含有控制字符 U+000A"},
                      FailureCase{"TooLong",
                                  std::string(ScriptDrawing::maxRunCharacters + 1, 'a'),
                                  {},
                                  PrinterError::Kind::invalidArgument,
                                  "要绘制的文字过长：257 个字符，最多 256 个"},
                      FailureCase{"CellTooTall",
                                  "ש",
                                  {ScriptDrawing::maxCellHeight + 1, 1, false},
                                  PrinterError::Kind::invalidArgument,
                                  "字符高度 193 点超出范围（1 到 192）"},
                      FailureCase{"NoCell",
                                  "ש",
                                  {0, 1, false},
                                  PrinterError::Kind::invalidArgument,
                                  "字符高度 0 点超出范围（1 到 192）"},
                      FailureCase{"WidthFactorTooLarge",
                                  "ש",
                                  {24, ScriptDrawing::maxWidthFactor + 1, false},
                                  PrinterError::Kind::invalidArgument,
                                  "宽度倍数 9 超出范围（1 到 8）"}),
    CommandsTestSupport::CaseName());

// Threads that share a drawer take turns and get what one thread alone gets.
TEST(ScriptThreads, ShareOneDrawer) {
    const std::vector<std::string> texts{"مرحبا", "สวัสดี", "שלום", "नमस्ते"};
    std::vector<std::vector<std::uint8_t>> alone;
    for (const std::string& text : texts) {
        alone.push_back(drawer().draw(text, {}).bits);
    }
    std::vector<std::thread> threads;
    std::vector<int> mismatches(texts.size(), 0);
    for (std::size_t t = 0; t < texts.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const std::size_t which = (t + static_cast<std::size_t>(round)) % texts.size();
                if (drawer().draw(texts[which], {}).bits != alone[which]) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(texts.size(), 0));
}

} // namespace
