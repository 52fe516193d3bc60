// Receipt documents with text the printer's font cannot show: the line goes as raster whose
// dots are the system font's own drawing of the text, placed where its script reads from.

#include "DrawnDots.h"
#include "PreviewTestSupport.h"
#include "ReceiptDocument.h"
#include "SystemFontDrawer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using DrawnDots::Grid;

/// The first text row of the document's paper: the top 24 rows.
Grid firstRow(const std::string& document, ScriptDrawing::Drawer& drawer, int paperWidth = 384) {
    const Bytes job = ReceiptDocument::build(document, {paperWidth, &drawer});
    const QImage paper = PreviewTestSupport::render(job, paperWidth).image;
    return DrawnDots::grid(paper.copy(0, 0, paperWidth, 24));
}

struct ScriptLine {
    const char* name;
    std::string document; ///< one line of one column
    std::string text;     ///< what is drawn
    bool fromTheRight;    ///< where the line starts on the paper
};

TEST(DocumentScripts, ALineInAnotherScriptIsTheFontsOwnDrawingWhereItsScriptReadsFrom) {
    PreviewTestSupport::ensureGuiApplication();
    SystemFontDrawer drawer;
    const ScriptLine lines[] = {
        // A line that leans left starts on the right when its script reads from the right.
        {"Arabic", "|مرحبا بالعالم", "مرحبا بالعالم", true},
        {"Hebrew with a number", "|שלום 42", "שלום 42", true},
        {"Thai", "|ร้านกาแฟ 42", "ร้านกาแฟ 42", false},
        {"Devanagari", "|नमस्ते", "नमस्ते", false},
    };
    for (const ScriptLine& line : lines) {
        const Grid row = firstRow(line.document, drawer);
        const Grid expected = DrawnDots::cropped(DrawnDots::grid(drawer.draw(line.text, {})));
        const Grid drawn = DrawnDots::cropped(row);
        ASSERT_GT(expected.inkCount(), 20) << line.name;
        EXPECT_EQ(drawn.width, expected.width) << line.name;
        EXPECT_EQ(drawn.height, expected.height) << line.name;
        EXPECT_EQ(drawn.ink, expected.ink) << line.name;
        if (line.fromTheRight) {
            EXPECT_GT(DrawnDots::inkSpan(row).second, 384 - 12) << line.name;
        } else {
            EXPECT_LT(DrawnDots::inkSpan(row).first, 12) << line.name;
        }
    }
}

TEST(DocumentScripts, PrinterTextAndDrawnTextShareAColumnedLine) {
    PreviewTestSupport::ensureGuiApplication();
    SystemFontDrawer drawer;
    // The item on the left in the printer's font, drawn, and the Arabic price on the right: in
    // a line of columns each keeps the side it leans to.
    const Grid row = firstRow("Coffee | قهوة", drawer, 576);
    const Grid left = DrawnDots::cropped(DrawnDots::columns(row, 0, 288));
    const Grid right = DrawnDots::cropped(DrawnDots::columns(row, 288, 288));
    EXPECT_EQ(left.ink, DrawnDots::cropped(DrawnDots::grid(drawer.draw("Coffee", {}))).ink);
    EXPECT_EQ(right.ink, DrawnDots::cropped(DrawnDots::grid(drawer.draw("قهوة", {}))).ink);
    EXPECT_LT(DrawnDots::inkSpan(row).first, 12);
    EXPECT_GT(DrawnDots::inkSpan(row).second, 576 - 12);
    // A document with only the printer's text never asks for drawing.
    EXPECT_FALSE(ReceiptDocument::needsDrawing("Coffee | 咖啡 12.00"));
}

} // namespace
