// Our documents against the ReceiptLine reference processor's output for the same documents
// (tests/fixtures/receiptline), both drawn by the preview and compared on the paper: the same
// rows of text, the same codes read by zbar, the same cuts.
//
// Where they differ on purpose:
//  - A column centred in an odd number of free cells lies half a cell (6 dots) to the left: our
//    text is placed by whole characters, the reference moves the print position by dots.
//  - Pictures are dithered by each side's own method.
//  - The reference prints the empty line after a document's last line break; ours ends where
//    the text ends. So ours is given that empty line here.
//  - Ruled tables ({border:line}) are drawn with "+", "-" and "|", which every printer has; the
//    reference sends box-drawing characters of one code page that many printers lack. Those
//    bands are not compared.

#include "PaperComparison.h"
#include "PreviewTestSupport.h"
#include "ReceiptDocument.h"
#include "ReceiptLineFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using ReceiptLineFixtures::Fixture;

class ReceiptLineDifferential : public ::testing::TestWithParam<Fixture> {
protected:
    static void SetUpTestSuite() { PreviewTestSupport::ensureGuiApplication(); }

    static Bytes ours(const Fixture& fixture) {
        return ReceiptDocument::build(fixture.document + "\n", {fixture.paperWidth, nullptr});
    }
    static PaperComparison::Options options(const Fixture& fixture) {
        PaperComparison::Options options;
        options.paperWidth = fixture.paperWidth;
        options.shiftTolerance = 6;
        options.dotTolerance = fixture.name == "image" ? 0.35 : 0.0;
        return options;
    }
};

TEST_P(ReceiptLineDifferential, OursAgreesOnThePaper) {
    const Fixture& fixture = GetParam();
    if (fixture.name == "borders") {
        GTEST_SKIP() << "ruled tables are drawn with other characters on purpose";
    }
    if (fixture.name != "chinese") {
        EXPECT_TRUE(PaperComparison::samePaper(fixture.reference, ours(fixture), options(fixture)));
        return;
    }
    // Everything above its ruled table (the first ten rows of print) agrees.
    PaperComparison::Options comparison = options(fixture);
    comparison.readDifferingBands = false;
    for (const std::string& difference :
         PaperComparison::differences(fixture.reference, ours(fixture), comparison)) {
        int band = 0;
        if (std::sscanf(difference.c_str(), "Band %d", &band) == 1) {
            EXPECT_GT(band, 10) << difference;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, ReceiptLineDifferential,
                         ::testing::ValuesIn(ReceiptLineFixtures::all()),
                         [](const auto& parameter) {
                             return ReceiptLineFixtures::testName(parameter.param);
                         });

} // namespace
