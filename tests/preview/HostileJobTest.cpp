// Jobs built to cost the virtual printer the most per byte: whatever they hold, what the
// preview keeps is bounded in size. The kept findings stop at the cap while the count goes on,
// only kept findings get markers, the paper stops at its limit, and repeated label pages
// reuse one canvas instead of a page-sized image each.

#include "HostileJobs.h"
#include "PeakMemory.h"
#include "PreviewTestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using PreviewTestSupport::isAnnotation;

/// One row below the lowest red pixel (a marker, note or label edge), 0 without any.
int redExtent(const QImage& image) {
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isAnnotation(image.pixel(x, y))) {
                return y + 1;
            }
        }
    }
    return 0;
}

/// A label of 384 x 100 dots with nothing on it, ended and printed.
Bytes smallPrintedLabel() {
    return {0x1A, 0x5B, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01,
            0x64, 0x00, 0x00, 0x1A, 0x5D, 0x00, 0x1A, 0x4F, 0x00};
}

Bytes withEnd(Bytes job, const Bytes& end) {
    append(job, end);
    return job;
}

struct HostileCase {
    const char* name;
    Bytes job;
    std::size_t findingCount; ///< every finding, kept or not
    int height;               ///< of the paper
    int redExtent;            ///< at most this many rows from the top hold red
};

void PrintTo(const HostileCase& row, std::ostream* out) {
    *out << row.name;
}

class HostileJob : public ::testing::TestWithParam<HostileCase> {};

// Each line of these is 30 dots of paper with one marker at its top, while it is kept.
constexpr int line = 30;
constexpr int markerHeight = 13;
constexpr int markedLines = static_cast<int>(VirtualPrinter::maxFindings);

TEST_P(HostileJob, KeepWhatTheyLeaveBoundedInSize) {
    const HostileCase& row = GetParam();
    PreviewTestSupport::ensureGuiApplication();
    PreviewTestSupport::render({'A', '\n'}); // the fonts load once, outside what is measured
    resetPeak();
    const double before = peakMiB();
    const VirtualPrinter::Paper paper = PreviewTestSupport::render(row.job);
    const double grown = peakMiB() - before;

    EXPECT_EQ(paper.findingCount, row.findingCount);
    EXPECT_EQ(paper.findings.size(), std::min(row.findingCount, VirtualPrinter::maxFindings));
    EXPECT_EQ(paper.image.width(), VirtualPrinter::defaultPaperWidth);
    EXPECT_EQ(paper.image.height(), row.height);
    EXPECT_LE(redExtent(paper.image), row.redExtent);
    // A label page for the tallest label is 100 MB as a colour image; the paper of any row
    // here is less than 30 MB. A sanitizer's own bookkeeping adds tens of MB, so the figure
    // means something only in a plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(grown, 48.0);
#else
    (void)grown;
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Preview, HostileJob,
    ::testing::Values(
        // Each page start but the first drops the page before it, with a finding; a small
        // printed label ends the job, so the paper stays short.
        HostileCase{"TallLabelPageStarts",
                    withEnd(HostileJobs::repeated(HostileJobs::tallLabelPageStart, 12 * 50),
                            smallPrintedLabel()),
                    50, 100 + 16, 100},
        HostileCase{"TallLabelPagesWithALineEach",
                    withEnd(HostileJobs::repeated(withEnd(HostileJobs::tallLabelPageStart,
                                                          HostileJobs::labelTextA),
                                                  23 * 50),
                            smallPrintedLabel()),
                    50, 100 + 16, 100},
        HostileCase{"InvalidBytes", HostileJobs::repeated(HostileJobs::invalidByte, 64 * 1024),
                    64 * 1024, 1, 1},
        HostileCase{"InvalidBytesOnLines", HostileJobs::repeated({0xFF, '\n'}, 2 * 1000), 1000,
                    1000 * line, (markedLines - 1) * line + markerHeight},
        HostileCase{"UnknownEscapesOnLines", HostileJobs::repeated({0x1B, 0x99, '\n'}, 3 * 1000),
                    1000, 1000 * line, (markedLines - 1) * line + markerHeight},
        HostileCase{"UnknownCpclLines",
                    withEnd(HostileJobs::repeated(HostileJobs::bytes(HostileJobs::unknownCpclLine),
                                                  19 + 5 * 1000,
                                                  HostileJobs::bytes("! 0 200 200 200 1\r\n")),
                            HostileJobs::bytes("PRINT\r\n")),
                    1000, 200 + 16, 200},
        // One line of 100,000 characters over each other: the line keeps the first 1024.
        HostileCase{
            "OverprintedLine",
            withEnd(HostileJobs::repeated(HostileJobs::overprintedCharacter, 5 * 100000), {'\n'}),
            1, line, markerHeight},
        HostileCase{"EmptyGraphicsPrints",
                    HostileJobs::repeated(HostileJobs::emptyGraphicsPrint, 7 * 1000), 1000, 1, 1},
        // 100,000 lines of 30 dots would be 3,000,000 rows; the paper stops at 65,536, after
        // the last whole line that fits.
        HostileCase{"LineFeedsPastTheLimit", HostileJobs::repeated({'\n'}, 100000), 1, 65520,
                    65536}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A label draws at most eight times its area: the ninth full-label barcode and every one after
// it is a finding instead, so a job of such lines stays linear in its size.
TEST(HostileJobBudget, ALabelDrawsAtMostEightTimesItsArea) {
    PreviewTestSupport::ensureGuiApplication();
    const Bytes job =
        withEnd(HostileJobs::repeated(HostileJobs::bytes(HostileJobs::tallCpclBarcode),
                                      19 + HostileJobs::tallCpclBarcode.size() * 20,
                                      HostileJobs::bytes("! 0 200 200 2000 1\r\n")),
                HostileJobs::bytes("PRINT\r\n"));
    const VirtualPrinter::Paper paper = PreviewTestSupport::render(job);
    ASSERT_EQ(paper.findingCount, 20u);
    for (std::size_t i = 0; i < paper.findings.size(); ++i) {
        const std::string note = paper.findings[i].note.in(ResolvedLanguage::english);
        EXPECT_EQ(note.starts_with("The preview has drawn as much"), i >= 8) << i << ": " << note;
    }
}

} // namespace
