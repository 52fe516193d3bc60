// Runs in scripts the printer's font cannot show, drawn with the system's fonts and read back
// by tools from outside this project: tesseract for words (reading Arabic and Hebrew in their
// own order, so a run drawn in the wrong direction does not read back), and Qt drawing the
// same font for emoji, which no OCR reads.

#include "CommandsTestSupport.h"
#include "DrawnDots.h"
#include "PreviewTestSupport.h"
#include "ProgramRun.h"
#include "SystemFontDrawer.h"
#include "TemporaryDirectory.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct OcrCase {
    const char* name;
    std::string text;
    const char* language; // tesseract's name for it
    int cellHeight;
    bool emphasis;
};

void PrintTo(const OcrCase& c, std::ostream* os) {
    *os << c.name;
}

/// What tesseract reads on one line of the picture, without the line feed and the direction
/// marks it puts around right-to-left words.
std::string ocrLine(const QImage& image, const std::string& language) {
    TemporaryDirectory directory;
    const std::string path = (directory.path() / "run.png").string();
    if (!image.save(QString::fromStdString(path), "PNG")) {
        return "(the picture was not saved)";
    }
    // One thread: tesseract's OpenMP workers spin for minutes on a loaded machine.
    const ProgramRun run =
        runProgram("/usr/bin/tesseract", {path, "-", "-l", language, "--psm", "7"},
                   {{"OMP_THREAD_LIMIT", "1"}});
    if (run.status != 0) {
        return "(tesseract failed: " + run.err + ")";
    }
    std::string text = run.out;
    for (const std::string mark : {"\u200E", "\u200F"}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
            text.erase(at, mark.size());
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\f')) {
        text.pop_back();
    }
    return text;
}

class ScriptReadsBack : public ::testing::TestWithParam<OcrCase> {};

TEST_P(ScriptReadsBack, ByOcr) {
    const OcrCase& c = GetParam();
    PreviewTestSupport::ensureGuiApplication();
    SystemFontDrawer drawer;
    const ScriptDrawing::Bitmap bitmap = drawer.draw(c.text, {c.cellHeight, 1, c.emphasis});
    ASSERT_EQ(bitmap.height, c.cellHeight);
    // Twice the size, with a margin: tesseract reads printer-sized text poorly.
    const QImage image = DrawnDots::picture(DrawnDots::grid(bitmap), 2, 24);
    EXPECT_EQ(ocrLine(image, c.language), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptReadsBack,
    ::testing::Values(OcrCase{"Arabic", "مرحبا بالعالم", "ara", 24, false},
                      OcrCase{"ArabicWithNumber", "المجموع 25 ريال", "ara", 24, false},
                      OcrCase{"ArabicEmphasised", "شكرا لكم", "ara", 24, true},
                      OcrCase{"Thai", "สวัสดีครับ", "tha", 24, false},
                      OcrCase{"ThaiTallWithNumber", "ราคา 100 บาท", "tha", 48, false},
                      OcrCase{"Hebrew", "שלום עולם", "heb", 24, false},
                      OcrCase{"HebrewEmphasised", "תודה רבה", "heb", 24, true},
                      OcrCase{"Devanagari", "नमस्ते दुनिया", "hin", 24, false},
                      OcrCase{"DevanagariTall", "धन्यवाद", "hin", 48, false}),
    CommandsTestSupport::CaseName());

struct SameFontCase {
    const char* name;
    std::string text;
    const char* fontFile;
};

void PrintTo(const SameFontCase& c, std::ostream* os) {
    *os << c.name;
}

// From fonts-symbola, the monochrome emoji font the program depends on.
const char* const symbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

class ScriptMatchesQt : public ::testing::TestWithParam<SameFontCase> {};

// Qt draws the glyph from the same file at the same size; thresholded, the two agree within a
// dot.
TEST_P(ScriptMatchesQt, DrawingTheSameFont) {
    const SameFontCase& c = GetParam();
    PreviewTestSupport::ensureGuiApplication();
    constexpr int cellHeight = 48;
    SystemFontDrawer drawer({c.fontFile});
    const DrawnDots::Grid ours =
        DrawnDots::cropped(DrawnDots::grid(drawer.draw(c.text, {cellHeight, 1, false})));

    // The size that makes the font's ascent and descent fill the cell, as the drawer sizes it.
    const QRawFont measure(QString::fromUtf8(c.fontFile), 1000);
    ASSERT_TRUE(measure.isValid());
    const double pixelSize = cellHeight * 1000 / (measure.ascent() + measure.descent());
    QRawFont font(QString::fromUtf8(c.fontFile), pixelSize, QFont::PreferNoHinting);
    const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromStdString(c.text));
    ASSERT_EQ(glyphs.size(), 1);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions({QPointF(cellHeight, 2 * cellHeight)});
    QImage image(4 * cellHeight, 3 * cellHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::black);
        painter.drawGlyphRun({0, 0}, run);
    }
    const DrawnDots::Grid qt = DrawnDots::cropped(DrawnDots::grid(image));

    EXPECT_NEAR(ours.width, qt.width, 2);
    EXPECT_NEAR(ours.height, qt.height, 2);
    EXPECT_GE(DrawnDots::likeness(ours, qt), 0.95);
}

INSTANTIATE_TEST_SUITE_P(Emoji, ScriptMatchesQt,
                         ::testing::Values(SameFontCase{"GrinningFace", "😀", symbola},
                                           SameFontCase{"HotBeverage", "☕", symbola},
                                           SameFontCase{"Pizza", "🍕", symbola}),
                         CommandsTestSupport::CaseName());

} // namespace
