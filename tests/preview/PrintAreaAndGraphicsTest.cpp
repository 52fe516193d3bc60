// Where the virtual printer puts print under the ESC/POS commands that place it: the print area
// (GS L, GS W), print positions (ESC $, ESC \), reverse printing and kanji underline and spacing,
// single-byte code pages and line graphics with Chinese mode off, and raster graphics stored in
// the print buffer and printed (GS ( L, GS 8 L). Each small job is checked by the box its black
// dots take on the paper and the findings it gives.

#include "DataUtils.h"
#include "PreviewTestSupport.h"

#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

#include <string>

namespace {

using PreviewTestSupport::hasAnnotation;
using PreviewTestSupport::isBlack;
using PreviewTestSupport::render;

/// The smallest rectangle holding every black dot; empty without any.
QRect inked(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isBlack(image.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

bool allBlack(const QImage& image, const QRect& box) {
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!isBlack(image.pixel(x, y))) {
                return false;
            }
        }
    }
    return true;
}

std::string describe(const QRect& box) {
    return box.isEmpty()
               ? "nothing"
               : "x " + std::to_string(box.left()) + "..." + std::to_string(box.right()) + ", y " +
                     std::to_string(box.top()) + "..." + std::to_string(box.bottom());
}

/// How the black dots fill a case's box.
enum class Fit {
    within,  ///< some lie in it, none outside it
    exactly, ///< it is the smallest box holding them all
    solid,   ///< exactly, and every dot of it is black
};

struct PlaceCase {
    const char* name;
    const char* job; ///< hexadecimal
    std::size_t findings;
    QRect box;
    Fit fit = Fit::within;
};

void PrintTo(const PlaceCase& row, std::ostream* out) {
    *out << row.name;
}

class PrintPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PrintPlace, IsWhereThePrinterPutsIt) {
    const PlaceCase& row = GetParam();
    const VirtualPrinter::Paper paper = render(DataUtils::hex(row.job));
    EXPECT_EQ(paper.findingCount, row.findings);
    const QRect box = inked(paper.image);
    ASSERT_FALSE(box.isEmpty());
    if (row.fit == Fit::within) {
        EXPECT_TRUE(row.box.contains(box)) << describe(box);
    } else {
        EXPECT_EQ(box, row.box) << describe(box);
        EXPECT_TRUE(row.fit == Fit::exactly || allBlack(paper.image, row.box));
    }
}

// A "W" fills most of its 12 x 24 cell; a reversed space is the cell, all black.
INSTANTIATE_TEST_SUITE_P(
    Preview, PrintPlace,
    ::testing::Values(
        PlaceCase{"LeftMargin", "1D 4C 30 00 57 0A", 0, QRect(48, 0, 12, 24)},
        PlaceCase{"ResetClearsTheMargin", "1D 4C 30 00 1B 40 57 0A", 0, QRect(0, 0, 12, 24)},
        // Ten cells of 12 dots fill a 120-dot area: the eleventh starts the next line.
        PlaceCase{"AreaWidthBreaksTheLine", "1D 57 78 00 57 57 57 57 57 57 57 57 57 57 57 0A", 0,
                  QRect(0, 0, 120, 54)},
        // Two cells centred in the area 96...191: from 96 + (96 - 24) / 2.
        PlaceCase{"CentredInTheArea", "1D 4C 60 00 1D 57 60 00 1B 61 01 57 57 0A", 0,
                  QRect(132, 0, 24, 24)},
        PlaceCase{"RightAlignedInTheArea", "1D 4C 60 00 1D 57 60 00 1B 61 02 57 0A", 0,
                  QRect(180, 0, 12, 24)},
        // Past the start of a line the printer ignores GS L: "B" follows "A".
        PlaceCase{"MarginOnlyAtALineStart", "41 1D 4C 30 00 42 0A", 1, QRect(0, 0, 24, 24)},
        PlaceCase{"AbsolutePosition", "1B 24 64 00 57 0A", 0, QRect(100, 0, 12, 24)},
        PlaceCase{"AbsolutePositionFromTheMargin", "1D 4C 30 00 1B 24 30 00 57 0A", 0,
                  QRect(96, 0, 12, 24)},
        PlaceCase{"AbsolutePositionPastTheArea", "1D 57 32 00 1B 24 64 00 57 0A", 1,
                  QRect(0, 0, 12, 24)},
        PlaceCase{"RelativeForward", "1B 24 18 00 1B 5C 18 00 20 1D 42 01 20 0A", 0,
                  QRect(60, 0, 12, 24), Fit::solid},
        // From 60 back 24 dots (FFE8): the reversed space lands at 36.
        PlaceCase{"RelativeBack", "1B 24 3C 00 1B 5C E8 FF 1D 42 01 20 0A", 0, QRect(36, 0, 12, 24),
                  Fit::solid},
        PlaceCase{"RelativeBeforeTheLineStart", "1B 5C F4 FF 57 0A", 1, QRect(0, 0, 12, 24)},
        PlaceCase{"ReverseIsTheWholeCell", "1D 42 01 20 0A", 0, QRect(0, 0, 12, 24), Fit::solid},
        // Reverse takes in the character spacing, and shows no underline.
        PlaceCase{"ReverseWithSpacing", "1B 20 04 1B 2D 01 1D 42 01 20 0A", 0, QRect(0, 0, 16, 24),
                  Fit::solid},
        PlaceCase{"KanjiSpacing", "1C 53 06 06 D6 D0 D6 D0 0A", 0, QRect(6, 0, 60, 24)},
        // FS - underlines Chinese characters; ESC - only single-byte ones.
        PlaceCase{"KanjiUnderline", "1C 2D 02 20 D6 D0 0A", 0, QRect(0, 0, 36, 24)},
        // Code page 1's graphics with Chinese mode off: lines through the middle of the cells,
        // meeting across cells and, at line spacing 0, across lines.
        PlaceCase{"HorizontalRule", "1C 2E 1B 74 01 95 95 95 0A", 0, QRect(0, 11, 36, 2),
                  Fit::solid},
        PlaceCase{"VerticalRuleAcrossLines", "1B 33 00 1C 2E 1B 74 01 96 0A 96 0A", 0,
                  QRect(5, 0, 2, 48), Fit::solid},
        PlaceCase{"FullBlock", "1C 2E 1B 74 01 87 0A", 0, QRect(0, 0, 12, 24), Fit::solid},
        PlaceCase{"LowerEighth", "1C 2E 1B 74 01 80 0A", 0, QRect(0, 21, 12, 3), Fit::solid},
        // WPC1252 e-acute is one single-byte cell; in GB 18030 mode A8 A6 is a 24-dot one.
        PlaceCase{"CodePageCharacter", "1C 2E 1B 74 10 E9 57 0A", 0, QRect(0, 0, 24, 24)},
        // The processor's opening and closing commands change nothing on the paper.
        PlaceCase{"HarmlessSettings",
                  "1D 61 00 1C 28 41 02 00 30 00 1C 53 00 00 1B 7B 00 1C 43 30 1C 2E 1C 26 "
                  "1D 42 01 1D 42 00 57 0A 1D 72 31",
                  0, QRect(0, 0, 12, 24)},
        // Graphics 10 dots wide (2 bytes a row, the last 6 bits padding) by 2 rows.
        PlaceCase{"StoredGraphics",
                  "1D 38 4C 0E 00 00 00 30 70 30 01 01 31 0A 00 02 00 FF FF FF FF "
                  "1D 28 4C 02 00 30 32",
                  0, QRect(0, 0, 10, 2), Fit::solid},
        // One byte 81 scaled 2 x 2: two dots wide at each edge of 16.
        PlaceCase{"ScaledGraphics",
                  "1D 28 4C 0B 00 30 70 30 02 02 31 08 00 01 00 81 1D 28 4C 02 00 30 32", 0,
                  QRect(0, 0, 16, 2)},
        PlaceCase{"GraphicsRightInTheArea",
                  "1D 4C 64 00 1D 57 C8 00 1B 61 02 "
                  "1D 28 4C 0B 00 30 70 30 01 01 31 08 00 01 00 FF 1D 28 4C 02 00 30 02",
                  0, QRect(292, 0, 8, 1), Fit::solid},
        // Printing empties the buffer: a second print prints nothing (its marker goes below the
        // graphics, on the paper fed after it).
        PlaceCase{"GraphicsPrintedOnce",
                  "1D 28 4C 0B 00 30 70 30 01 01 31 08 00 01 00 FF "
                  "1D 28 4C 02 00 30 32 1D 28 4C 02 00 30 32 1B 4A 20",
                  1, QRect(0, 0, 8, 1), Fit::solid},
        // The data must be as long as the size says; the printer ignores the command.
        PlaceCase{"GraphicsOfTheWrongLength",
                  "1D 28 4C 0C 00 30 70 30 01 01 31 08 00 01 00 FF FF 1D 28 4C 02 00 30 32 57 0A",
                  2, QRect(0, 0, 12, 24)},
        PlaceCase{"MultiToneGraphics",
                  "1D 28 4C 0B 00 30 70 34 01 01 31 08 00 01 00 FF 1D 28 4C 02 00 30 32 57 0A", 2,
                  QRect(0, 0, 12, 24)},
        PlaceCase{"UpsideDown", "1B 7B 01 57 0A", 1, QRect(0, 0, 12, 24)},
        PlaceCase{"OtherKanjiCodeSystem", "1C 43 01 57 0A", 1, QRect(0, 0, 12, 24)},
        // A CODE128 barcode of 68 modules (one dot each) centred in the area 192...383: its
        // first and last modules are bars.
        PlaceCase{"BarcodeCentredInTheArea",
                  "1D 4C C0 00 1D 57 C0 00 1B 61 01 1D 77 01 1D 68 0A "
                  "1D 6B 49 05 7B 42 41 42 43",
                  0, QRect(254, 0, 68, 10), Fit::exactly}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Placement, ChineseModeOffAndOnAgainReadsGb18030) {
    const QImage plain = render(DataUtils::hex("D6 D0 0A")).image;
    EXPECT_EQ(render(DataUtils::hex("1C 2E 1C 26 D6 D0 0A")).image, plain);
    // With Chinese mode off the same two bytes are two characters of code page 437.
    const VirtualPrinter::Paper off = render(DataUtils::hex("1C 2E D6 D0 0A"));
    EXPECT_EQ(off.findingCount, 0u);
    EXPECT_NE(off.image, plain);
}

TEST(Placement, KanjiUnderlineComesFromFsMinusOnly) {
    // Rows 22 and 23 under a 24-dot character are black all across with FS -, not with ESC -.
    const QImage kanji = render(DataUtils::hex("1C 2D 02 D6 D0 0A")).image;
    const QImage single = render(DataUtils::hex("1B 2D 02 D6 D0 0A")).image;
    EXPECT_TRUE(allBlack(kanji, QRect(0, 22, 24, 2)));
    EXPECT_FALSE(allBlack(single, QRect(0, 23, 24, 1)));
}

TEST(Placement, CharactersWithoutAGlyphAreRedBoxesWithAFinding) {
    struct Case {
        const char* job;
        std::size_t findings;
    };
    // A code page the preview does not have; a byte code page 1 has nothing for that it knows.
    for (const Case& row : {Case{"1C 2E 1B 74 63 80 0A", 1}, Case{"1C 2E 1B 74 01 E0 0A", 1}}) {
        const VirtualPrinter::Paper paper = render(DataUtils::hex(row.job));
        EXPECT_EQ(paper.findingCount, row.findings) << row.job;
        EXPECT_TRUE(hasAnnotation(paper.image)) << row.job;
        EXPECT_TRUE(inked(paper.image).isEmpty()) << row.job;
    }
}

TEST(Placement, BarcodeWiderThanTheAreaSaysSo) {
    const VirtualPrinter::Paper paper =
        render(DataUtils::hex("1D 57 64 00 1D 77 03 1D 68 0A 1D 6B 49 08 7B 42 41 42 43 44 45 46"));
    ASSERT_EQ(paper.findingCount, 1u);
    EXPECT_EQ(paper.findings[0].note.english(),
              "The barcode is 303 dots wide, wider than the 100-dot print area, so its right side "
              "does not print");
}

TEST(Placement, OverprintingOneLineStaysBounded) {
    // Each "W" moves back over the one before: a line of any length in one cell.
    Bytes job;
    for (int i = 0; i < 3000; ++i) {
        append(job, {'W', 0x1B, 0x5C, 0xF4, 0xFF});
    }
    job.push_back('\n');
    const VirtualPrinter::Paper paper = render(job);
    ASSERT_EQ(paper.findingCount, 1u);
    EXPECT_EQ(paper.findings[0].note.english(),
              "Too many characters on one line (the print position keeps moving back): the "
              "preview draws the first 1024");
    EXPECT_EQ(paper.image.height(), 30);
}

} // namespace
