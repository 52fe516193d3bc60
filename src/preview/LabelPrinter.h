#pragma once

#include "LabelCanvas.h"
#include "PrintJob.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/// A label on its way to the paper: drawn on a label canvas, then placed on the roll with its
/// edge drawn in red.
class LabelSheet {
public:
    /// `width` x `height` dots on `canvas`, which it starts afresh; both are limited so the
    /// label fits the paper.
    LabelSheet(PrintJob& job, LabelCanvas& canvas, std::size_t offset, int width, int height);

    int width() const { return canvas_.width(); }
    /// The label's image for drawing on rows top...bottom-1 (see LabelCanvas::rows).
    QImage& image(int top, int bottom) { return canvas_.rows(top, bottom); }
    /// Whether a symbol of `width` x `height` dots at (x, y) may still be drawn: a label takes
    /// at most `drawingBudget` times its area of drawing, so a job that draws a tall barcode
    /// over and over stays linear in its size. Counts what it allows.
    bool affords(int x, int y, std::int64_t width, std::int64_t height);
    static constexpr std::int64_t drawingBudget = 8;
    /// A numbered marker at (x, y) on the label; number 0 (a finding only counted) draws none.
    void mark(int x, int y, std::size_t number);
    /// Draws GB 18030 text with its first cell's top-left corner at (x, y), in the printer's
    /// 24-dot cells, without wrapping. Bytes it cannot draw become findings.
    void text(int x, int y, std::size_t offset, std::size_t length);
    /// Puts the label on the paper at the feed position and feeds past it and the gap.
    void place();

private:
    struct Marker {
        int x;
        int y;
        std::size_t number;
    };
    PrintJob& job_;
    LabelCanvas& canvas_;
    std::vector<Marker> markers_;
    std::int64_t drawn_ = 0;
};

/// The printer's label command set: page start (1A 5B 01), text item (1A 54 01), page end
/// (1A 5D 00) and print (1A 4F 00).
class LabelPrinter {
public:
    explicit LabelPrinter(PrintJob& job) : job_(job), canvas_(job.paper.width()) {}

    /// Interprets the label command at `position` (a 1A byte); returns where the next starts.
    std::size_t step(std::size_t position);
    /// The job ended: a page that was never printed is drawn with a finding.
    void finish(std::size_t position);

private:
    std::size_t unknown(std::size_t position, std::size_t length, const Phrase& note);

    PrintJob& job_;
    /// One canvas for every page of the job: a page start costs no page-sized fill.
    LabelCanvas canvas_;
    std::optional<LabelSheet> page_;
    std::size_t pageOffset_ = 0;
    bool pageEnded_ = false;
};

/// CPCL: a header line "! offset hres vres height quantity", then TEXT, B QR ... ENDQR,
/// BARCODE, FORM and PRINT lines.
namespace CpclPrinter {

/// Whether a CPCL header line starts at `position`.
bool isHeader(const PrintJob& job, std::size_t position);
/// Draws the label that starts at `position`; returns where the job goes on after PRINT.
std::size_t print(PrintJob& job, std::size_t position);

} // namespace CpclPrinter
