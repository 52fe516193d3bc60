#pragma once

#include "Wording.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

/// The paper roll as it comes out: a white strip that grows downwards as the printer feeds,
/// up to a fixed number of pixels. Notes and markers are drawn in red, notes in one language.
///
/// It keeps two layers and combines them only in finish(): the raster dots in one bit per dot
/// (a 1 MB raster job fills 1 MB, not a 34 MB colour image), and a colour layer for whatever
/// is painted (text, barcodes, labels, notes, cut lines, markers) whose rows are only made
/// and whitened where something is painted.
class PaperCanvas {
public:
    PaperCanvas(int width, std::int64_t maxPixels, ResolvedLanguage language);
    ~PaperCanvas();
    PaperCanvas(const PaperCanvas&) = delete;
    PaperCanvas& operator=(const PaperCanvas&) = delete;

    int width() const { return width_; }
    /// The feed position: where the next line starts.
    int position() const { return position_; }
    /// The longest paper it may grow to.
    int maxLength() const { return maxRows_; }
    /// Whether something did not fit under the length limit; nothing more is drawn then.
    bool full() const { return full_; }

    /// Makes the rows above `bottom` drawable. False, and full() from then on, past the limit.
    bool reach(int bottom);
    /// Feeds the paper; false past the limit.
    bool feed(int dots);

    /// The colour layer for painting rows top...bottom-1 (reached before): those rows are white
    /// or hold what was painted there before; only they may be touched. A later call may
    /// replace the image, so never keep a painter open across one.
    QImage& image(int top, int bottom);

    /// Row y of the dot layer (reached before): width() bits, leftmost dot in bit 7 of the
    /// first byte, a set bit prints black. Bits past width() are ignored.
    std::uint8_t* dotRow(int y) { return dots_ + static_cast<std::size_t>(y) * dotStride_; }

    /// A red band across the paper holding `note` in the paper's language, with a dashed line
    /// for a cut. It takes paper length of its own, which the real printer would not.
    void band(const Wording& note, bool cutLine);
    /// A numbered red marker at (x, y), drawn over everything when the paper is finished;
    /// number 0 (a finding only counted) draws none.
    void mark(int x, int y, std::size_t number);

    /// The paper as long as it was fed or drawn on (at least one row), markers drawn. An 8-bit
    /// indexed image, or RGB32 when what was painted has more than 256 colours.
    QImage finish();

private:
    struct Marker {
        int x;
        int y;
        std::size_t number;
    };

    void drawMarkers(int length);
    QImage combineIndexed(int length) const;
    QImage combineRgb(int length) const;

    int width_;
    int maxRows_;
    ResolvedLanguage language_;
    int position_ = 0;
    int extent_ = 0;
    bool full_ = false;
    // Both layers live in malloc'd blocks that grow with realloc (large blocks move by remapping
    // pages, not copying); rows cost nothing until they are touched.
    std::uint8_t* dots_ = nullptr;
    std::size_t dotStride_;
    int dotCapacity_ = 0; ///< rows allocated
    int dotClear_ = 0;    ///< rows reached and cleared
    std::uint8_t* colour_ = nullptr;
    int colourCapacity_ = 0;
    std::vector<std::uint8_t> painted_; ///< per row: whether the colour layer holds it
    QImage image_;                      ///< a view of the colour layer
    std::vector<Marker> markers_;
};
