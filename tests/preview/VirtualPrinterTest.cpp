/*
 * These tests turn printer jobs into paper and check that paper dot by dot. Each job is built by
 * PrintJobs, NormalPrint, RasterImagePrint or PrinterSettingsCommands, or written as raw bytes. It
 * is rendered through PreviewTestSupport::render, or through VirtualPrinter::render with Settings
 * after the GUI application is ensured. Each test then reads the Paper it returns: an image of
 * black dots on white with annotation marks, a findingCount, and a list of findings that each hold
 * an offset, bytes and a note. Most tests check exact rows and columns, and the last ones check
 * that size, length and finding limits hold for any input.
 */
#include "DataUtils.h"
#include "NormalPrint.h"
#include "PreviewTestSupport.h"
#include "PrintJobs.h"
#include "PrinterSettingsCommands.h"
#include "RasterImageCommand.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using PreviewTestSupport::hasAnnotation;
using PreviewTestSupport::isAnnotation;
using PreviewTestSupport::isBlack;
using PreviewTestSupport::isWhite;
using PreviewTestSupport::render;
using PreviewTestSupport::rowHasBlack;

// Stops at the first row that rowHasBlack accepts; an image with no rows gives false.
bool hasBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        if (rowHasBlack(image, y)) {
            return true;
        }
    }
    return false;
}

TEST(VirtualPrinter, ReceiptTextLinesFallInTheRowsOfLineSpacingAndCharacterSize) {
    const VirtualPrinter::Paper paper =
        render(PrintJobs::textJob(PrintJobs::TextJobKind::receipt, "第一行\n第二行 abc\n第三行"));
    const QImage& image = paper.image;
    ASSERT_EQ(image.width(), 384);
    // The title is twice as high (48 dots), more than its line spacing of 30: it takes 48 rows.
    // Then three lines of 24-dot characters, 30 dots apart, from row 48.
    struct Band {
        int top;
        int bottom;
    };
    // The title fills rows 0 to 48. The three lines follow 30 rows apart from row 48, each with 24
    // inked rows: 48..72, 78..102 and 108..132.
    for (const Band& printed : {Band{0, 48}, Band{48, 72}, Band{78, 102}, Band{108, 132}}) {
        bool black = false;
        for (int y = printed.top; y < printed.bottom; ++y) {
            black = black || rowHasBlack(image, y);
        }
        EXPECT_TRUE(black) << printed.top;
    }
    // Each gap is the 30 - 24 = 6 rows of spacing that the characters leave blank; the last gap
    // runs up to the barcode.
    for (const Band& gap : {Band{72, 78}, Band{102, 108}, Band{132, 138}}) {
        for (int y = gap.top; y < gap.bottom; ++y) {
            EXPECT_FALSE(rowHasBlack(image, y)) << y;
        }
    }
    // The barcode starts at row 138: 100 dots of bars three dots a module.
    EXPECT_TRUE(isBlack(image.pixel(0, 138)));
    // 138 + 100 - 1 = 237 is the barcode's last row.
    EXPECT_TRUE(isBlack(image.pixel(0, 237)));
    // A blank row 137 shows that the barcode starts right after the last gap.
    EXPECT_FALSE(rowHasBlack(image, 137));
    // Left-aligned text starts in the first cell; the title (16 double-width characters)
    // fills the whole width.
    bool leftmost = false;
    // Rows 48..72 are the first 24-dot text line, and columns 0..23 are its first character cell.
    for (int y = 48; y < 72; ++y) {
        for (int x = 0; x < 24; ++x) {
            leftmost = leftmost || isBlack(image.pixel(x, y));
        }
    }
    EXPECT_TRUE(leftmost);
}

TEST(VirtualPrinter, LongLinesBreakWhereThePrinterBreaksThem) {
    // 32 single-byte characters of 12 dots fill 384 dots; the 33rd starts a new line.
    // 16 Chinese characters of 24 dots fill it too.
    for (const std::string& text :
         {std::string(33, 'W'), std::string("一二三四五六七八九十一二三四五六七")}) {
        // A line spacing of 30 makes a two-line job 60 rows high. 33 × 12 = 396 and 16 × 24 = 384
        // both overflow a line, since the 17th Chinese character would need 408 dots.
        const VirtualPrinter::Paper paper = render(NormalPrint::printText(text, 1, 1, 30));
        EXPECT_EQ(paper.image.height(), 60) << text; // two lines of 30 dots
        // Row 40 lies in the second line (rows 30..60), so the wrapped text really printed there.
        EXPECT_TRUE(rowHasBlack(paper.image, 40)) << text;
    }
    const VirtualPrinter::Paper exact =
        render(NormalPrint::printText(std::string(32, 'W'), 1, 1, 30));
    // 32 × 12 = 384 fills the line exactly and must not wrap.
    EXPECT_EQ(exact.image.height(), 30);
    // Double width halves what fits on a line.
    const VirtualPrinter::Paper wide =
        render(NormalPrint::printText(std::string(17, 'W'), 1, 4, 30));
    // At double width each W takes 24 dots, so 17 of them need 408 dots and wrap once.
    EXPECT_EQ(wide.image.height(), 60);
}

TEST(VirtualPrinter, RasterJobIsPixelForPixelTheThresholdedPicture) {
    QImage picture(300, 200, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y) {
        std::uint8_t* line = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            // Mixes x, y and x*y so that grey values on both sides of the threshold appear all
            // over the picture.
            line[x] = static_cast<std::uint8_t>((x * 7 + y * 13 + (x * y) % 31) % 256);
        }
    }
    const Bytes job = RasterImagePrint::command(picture, 384);
    const VirtualPrinter::Paper paper = render(job);
    const QImage& image = paper.image;
    EXPECT_EQ(paper.findingCount, 0u);
    ASSERT_EQ(image.height(), 200 + 30); // the rows, then the job's line feed
    // 300 dots need 38 bytes a row; the last byte carries 4 bits of padding.
    const std::size_t rowBytes = (300 + 7) / 8;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 384; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (x >= 300) {
                // Paper columns 300..383 lie past the picture and must stay white.
                ASSERT_TRUE(isWhite(pixel)) << x << "," << y;
                continue;
            }
            // The job's first 8 bytes are the header (1D 76 30, mode, width and height in two
            // bytes each, as in the raw jobs below). Bit x of row y is therefore at byte 8 + y*38
            // + x/8, most significant bit first.
            const bool bit = (job[8 + y * rowBytes + x / 8] & (0x80 >> (x % 8))) != 0;
            // Grey below 160 is dark, so the raster bit must be set exactly where the picture is
            // darker than that.
            const bool dark = picture.constScanLine(y)[x] < 160;
            ASSERT_EQ(bit, dark) << x << "," << y;
            ASSERT_TRUE(bit ? isBlack(pixel) : isWhite(pixel)) << x << "," << y;
        }
    }
}

TEST(VirtualPrinter, RasterModesDoubleTheDots) {
    // One byte 80 (the leftmost dot) in a 1 x 1 byte image, in the four modes.
    struct Case {
        std::uint8_t mode;
        int width;
        int height;
    };
    // Mode 0 leaves the dot as it is, 1 doubles its width, 2 its height and 51 both. Width and
    // height here are the expected black area in dots.
    for (const Case& row : {Case{0, 1, 1}, Case{1, 2, 1}, Case{2, 1, 2}, Case{51, 2, 2}}) {
        const VirtualPrinter::Paper paper =
            render({0x1D, 0x76, 0x30, row.mode, 0x01, 0x00, 0x01, 0x00, 0x80});
        ASSERT_EQ(paper.image.height(), row.height) << int{row.mode};
        for (int y = 0; y < row.height; ++y) {
            for (int x = 0; x < 4; ++x) {
                // Columns up to 3 are checked, so a dot doubled too far would also fail.
                EXPECT_EQ(isBlack(paper.image.pixel(x, y)), x < row.width) << int{row.mode};
            }
        }
    }
}

TEST(VirtualPrinter, AlignedRasterLandsOnAnyDotOfThePaper) {
    // Three bytes by two rows, centred or right-aligned, so the picture starts inside a byte
    // of the paper as often as on a byte boundary.
    const Bytes bits = {0xA5, 0xFF, 0x81, 0x3C, 0x00, 0x01};
    struct Case {
        int paperWidth;
        std::uint8_t alignment;
        int left;
    };
    // left is (paperWidth - 24) / 2 when centred (alignment 1), rounded down, and paperWidth - 24
    // when right-aligned (2). For example, 61 gives 18 and 37, 387 gives 181 and 363, and 24
    // leaves no room, so 0.
    for (const Case& row : {Case{61, 1, 18}, Case{61, 2, 37}, Case{64, 1, 20}, Case{387, 2, 363},
                            Case{387, 1, 181}, Case{24, 1, 0}}) {
        // The alignment command comes first, then a raster 3 bytes (24 dots) wide and 2 rows high.
        Bytes job = {0x1B, 0x61, row.alignment, 0x1D, 0x76, 0x30, 0x00, 0x03, 0x00, 0x02, 0x00};
        job.insert(job.end(), bits.begin(), bits.end());
        const VirtualPrinter::Paper paper = render(job, row.paperWidth);
        EXPECT_EQ(paper.findingCount, 0u) << row.paperWidth;
        ASSERT_EQ(paper.image.height(), 2) << row.paperWidth;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < row.paperWidth; ++x) {
                // dot is the column inside the picture; outside 0..23 the paper must be white.
                const int dot = x - row.left;
                const bool bit =
                    dot >= 0 && dot < 24 &&
                    (bits[static_cast<std::size_t>(y * 3 + dot / 8)] & (0x80 >> (dot % 8))) != 0;
                ASSERT_EQ(isBlack(paper.image.pixel(x, y)), bit)
                    << row.paperWidth << " " << int{row.alignment} << " " << x << "," << y;
                // A clean job leaves no annotation colour anywhere.
                ASSERT_TRUE(isBlack(paper.image.pixel(x, y)) || isWhite(paper.image.pixel(x, y)));
            }
        }
    }
}

TEST(VirtualPrinter, MarkerOverRasterDotsStaysRed) {
    // A raster block one byte short of its data: the marker sits on its first row.
    const Bytes job = {0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x20, 0x00, 0xFF, 0xFF, 0xFF};
    const VirtualPrinter::Paper paper = render(job);
    ASSERT_EQ(paper.findingCount, 1u);
    ASSERT_GE(paper.image.height(), 32);
    int red = 0;
    // The marker is looked for in the first 8 rows and 24 columns, where the block's first row
    // sits.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 24; ++x) {
            red += isAnnotation(paper.image.pixel(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(red, 10);
    // Its number's white box covers the dots under it: the job's first row is black from x 0
    // to 15, the box starts at x 6.
    int white = 0;
    // Row 1 is the second data row; its FF byte makes x 0..7 black, but the box starting at x 6
    // turns some of these pixels white.
    for (int x = 6; x < 16; ++x) {
        white += isWhite(paper.image.pixel(x, 1)) ? 1 : 0;
    }
    EXPECT_GT(white, 0);
    // Column 0 is either the job's black dot or covered by the red marker.
    EXPECT_TRUE(isBlack(paper.image.pixel(0, 1)) || isAnnotation(paper.image.pixel(0, 1)));
}

TEST(VirtualPrinter, WiderPaperCentresTheSameJob) {
    const Bytes job = NormalPrint::printQR("QZ", 4, 1, 2); // 21 modules of 4 dots
    for (const int width : {384, 576}) {
        const VirtualPrinter::Paper paper = render(job, width);
        ASSERT_EQ(paper.image.width(), width);
        // The symbol is 84 dots wide, so left is 150 on 384-dot paper and 246 on 576-dot paper.
        const int left = (width - 84) / 2;
        EXPECT_TRUE(isBlack(paper.image.pixel(left, 0))) << width;
        EXPECT_TRUE(isWhite(paper.image.pixel(left - 1, 0))) << width;
        // left + 83 is the symbol's last column; its top row is black at both corners, where the
        // finder patterns are.
        EXPECT_TRUE(isBlack(paper.image.pixel(left + 83, 0))) << width;
    }
}

TEST(VirtualPrinter, LabelIsDrawnAtItsDeclaredSizeWithItsTextItems) {
    const VirtualPrinter::Paper paper =
        render(PrintJobs::textJob(PrintJobs::TextJobKind::label, "标签 abc"));
    EXPECT_EQ(paper.findingCount, 0u);
    // 250 rows of label, then a 16-row gap.
    ASSERT_EQ(paper.image.height(), 250 + 16); // the label, then the gap to the next
    bool left = false;
    bool right = false;
    // The edge is dashed, so a 20-row span is searched for at least one marked pixel on each side.
    for (int y = 100; y < 120; ++y) { // its edge, dashed
        left = left || isAnnotation(paper.image.pixel(0, y));
        right = right || isAnnotation(paper.image.pixel(383, y));
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
    // Rows 0 and 249 and columns 0 and 383 are skipped, since they carry the edge marks.
    for (int y = 1; y < 249; ++y) {
        // The two text items are 24 dots high, starting at rows 20 and 70.
        const bool inText = (y >= 20 && y < 44) || (y >= 70 && y < 94);
        if (!inText) {
            for (int x = 1; x < 383; ++x) {
                ASSERT_FALSE(isBlack(paper.image.pixel(x, y))) << x << "," << y;
            }
        }
    }
    // Rows 32 and 82 lie inside each item, so both items did print.
    EXPECT_TRUE(rowHasBlack(paper.image, 32));
    EXPECT_TRUE(rowHasBlack(paper.image, 82));
}

// Each job prints nothing, so its only trace on the paper is an annotation note; a finding here
// would mean the command was not recognised.
TEST(VirtualPrinter, FixedControlAndSettingsCommandsBecomeNotesNotFindings) {
    std::vector<Bytes> jobs;
    for (const ControlCommands::Entry& entry : ControlCommands::all()) {
        jobs.push_back(entry.bytes);
    }
    jobs.push_back(PrinterSettingsCommands::density(800));
    jobs.push_back(PrinterSettingsCommands::speed(100));
    jobs.push_back(PrinterSettingsCommands::baudRate(9600));
    jobs.push_back(PrinterSettingsCommands::printerName("打印机 A"));
    jobs.push_back({0x1D, 0x56, 0x42, 0x10}); // GS V: feed 16 dots and cut
    for (const Bytes& job : jobs) {
        const VirtualPrinter::Paper paper = render(job);
        EXPECT_EQ(paper.findingCount, 0u) << DataUtils::hexString(job);
        EXPECT_TRUE(hasAnnotation(paper.image)) << DataUtils::hexString(job);
        EXPECT_FALSE(hasBlack(paper.image)) << DataUtils::hexString(job);
    }
}

struct FindingCase {
    const char* name;
    Bytes job;
    std::size_t count;  ///< findings in all
    std::size_t offset; ///< of the first
    Bytes bytes;        ///< of the first
};

// Lets gtest name a failing case by its name rather than by its raw bytes.
void PrintTo(const FindingCase& row, std::ostream* out) {
    *out << row.name;
}

class Findings : public ::testing::TestWithParam<FindingCase> {};

TEST_P(Findings, AreListedWithOffsetAndBytesAndMarkedOnThePaper) {
    const FindingCase& row = GetParam();
    const VirtualPrinter::Paper paper = render(row.job);
    ASSERT_EQ(paper.findingCount, row.count);
    ASSERT_EQ(paper.findings.size(), row.count);
    // Only the first finding's offset and bytes are compared, however many there are.
    EXPECT_EQ(paper.findings[0].offset, row.offset);
    EXPECT_EQ(DataUtils::hexString(paper.findings[0].bytes), DataUtils::hexString(row.bytes));
    EXPECT_FALSE(paper.findings[0].note.empty());
    EXPECT_TRUE(hasAnnotation(paper.image));
}

// Offsets count from the job's first byte. In UnknownEscape the 0x41 sits at 0, so the escape is
// at 1. In LastLineWithoutLineFeed the offset 2 is the job's length, and the finding has no bytes.
// In UnknownCpclLine the first line with its CR LF is 18 bytes, so BOX starts at 18.
INSTANTIATE_TEST_SUITE_P(
    Preview, Findings,
    ::testing::Values(
        FindingCase{"UnknownEscape", {0x41, 0x1B, 0x99, 0x42, 0x0A}, 1, 1, {0x1B, 0x99}},
        FindingCase{"UnknownGroupSeparator", {0x1D, 0x01, 0x0A}, 1, 0, {0x1D, 0x01}},
        FindingCase{"ControlCharacter", {0x07, 0x0A}, 1, 0, {0x07}},
        FindingCase{"InvalidGb18030", {0x41, 0x80, 0x0A}, 1, 1, {0x80}},
        FindingCase{"CutShortAtTheEnd",
                    {0x1D, 0x6B, 0x45, 0x05, 0x41},
                    1,
                    0,
                    {0x1D, 0x6B, 0x45, 0x05, 0x41}},
        FindingCase{"NotQr",
                    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x41, 0x00, 0x0A},
                    1,
                    0,
                    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x41, 0x00}},
        FindingCase{"QrWithoutData",
                    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30},
                    1,
                    0,
                    {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30}},
        FindingCase{"RasterShortOfData",
                    {0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x05, 0x00, 0xFF},
                    1,
                    0,
                    {0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x05, 0x00}},
        FindingCase{"BarcodeThePrinterCannotEncode",
                    {0x1D, 0x6B, 0x43, 0x02, 0x41, 0x42},
                    1,
                    0,
                    {0x1D, 0x6B, 0x43, 0x02, 0x41, 0x42}},
        FindingCase{"OddItf",
                    {0x1D, 0x6B, 0x46, 0x03, 0x31, 0x32, 0x33},
                    1,
                    0,
                    {0x1D, 0x6B, 0x46, 0x03, 0x31, 0x32, 0x33}},
        FindingCase{"ResetDropsUnprintedText", {0x41, 0x1B, 0x40, 0x0A}, 1, 1, {0x1B, 0x40}},
        FindingCase{"LastLineWithoutLineFeed", {0x41, 0x42}, 1, 2, {}},
        FindingCase{"UnknownLabelCommand", {0x1A, 0x99, 0x0A}, 1, 0, {0x1A, 0x99}},
        FindingCase{"LabelTextOutsideAPage",
                    {0x1A, 0x54, 0x01, 0x0A, 0x00, 0x14, 0x00, 0x18, 0x00, 0x41, 0x00},
                    1,
                    0,
                    {0x1A, 0x54, 0x01, 0x0A, 0x00, 0x14, 0x00, 0x18, 0x00, 0x41, 0x00}},
        FindingCase{"UnknownCpclLine",
                    {'!', ' ',  '0',  ' ', '2', '0', '0',  ' ',  '2',  '0',
                     '0', ' ',  '5',  '0', ' ', '1', '\r', '\n', 'B',  'O',
                     'X', '\r', '\n', 'P', 'R', 'I', 'N',  'T',  '\r', '\n'},
                    1,
                    18,
                    {'B', 'O', 'X'}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(VirtualPrinter, PaperStopsAtItsLengthLimitWithOneFinding) {
    Bytes job;
    // 100 × 255 = 25,500 rows, far beyond the 2,000-row limit below.
    for (int i = 0; i < 100; ++i) {
        append(job, {0x1B, 0x4A, 0xFF}); // feed 255 dots
    }
    VirtualPrinter::Settings settings;
    // At 384 dots wide, this many pixels is 2,000 rows.
    settings.maxPixels = 384 * 2000;
    // VirtualPrinter::render is called directly with its own Settings, so the GUI application is
    // ensured first.
    PreviewTestSupport::ensureGuiApplication();
    const VirtualPrinter::Paper paper = VirtualPrinter::render(job, settings);
    EXPECT_LE(paper.image.height(), 2000);
    ASSERT_EQ(paper.findingCount, 1u);
    EXPECT_NE(paper.findings[0].note.chinese().find("长度上限"), std::string::npos);
    // Seven feeds reach 1,785 rows and an eighth would reach 2,040, so the finding points at the
    // eighth feed, at byte 7 × 3 = 21. Only one finding follows, though later feeds also do not
    // fit.
    EXPECT_EQ(paper.findings[0].offset, 3u * 7); // the feed that no longer fits
}

TEST(VirtualPrinter, ArbitraryBytesNeverCrashAndKeepTheFindingListBounded) {
    // A fixed seed makes every run feed the same bytes.
    std::uint32_t state = 2026;
    for (int round = 0; round < 8; ++round) {
        Bytes job(64 * 1024);
        for (std::uint8_t& byte : job) {
            // A 32-bit linear congruential step wraps modulo 2^32. Its top byte is used because
            // the low bits repeat after a short cycle.
            state = state * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        VirtualPrinter::Settings settings;
        settings.maxPixels = 384 * 4000;
        PreviewTestSupport::ensureGuiApplication();
        const VirtualPrinter::Paper paper = VirtualPrinter::render(job, settings);
        EXPECT_EQ(paper.image.width(), 384);
        EXPECT_LE(paper.image.height(), 4000);
        EXPECT_LE(paper.findings.size(), VirtualPrinter::maxFindings);
        // findings is capped at maxFindings while findingCount keeps counting, so the count may
        // exceed the list.
        EXPECT_GE(paper.findingCount, paper.findings.size());
    }
    // Every cut-off piece of a real job, too.
    const Bytes receipt = PrintJobs::textJob(PrintJobs::TextJobKind::receipt, "中文 abc");
    // Every prefix from the empty job to the whole receipt, so each command is also cut in every
    // possible place.
    for (std::size_t length = 0; length <= receipt.size(); ++length) {
        const VirtualPrinter::Paper paper =
            render(Bytes(receipt.begin(), receipt.begin() + static_cast<std::ptrdiff_t>(length)));
        // Even an empty job yields paper at least one row high.
        EXPECT_GE(paper.image.height(), 1);
    }
}

} // namespace
