#pragma once

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

/// The paper roll as it comes out: a white image that grows downwards as the printer feeds,
/// up to a fixed number of pixels. Notes and markers are drawn in red.
class PaperCanvas {
public:
    PaperCanvas(int width, std::int64_t maxPixels);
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
    /// The backing image; only rows above a reached bottom may be touched. A later reach()
    /// may replace it, so never keep a painter open across one.
    QImage& image() { return image_; }

    /// A red band across the paper holding `text`, with a dashed line for a cut. It takes
    /// paper length of its own, which the real printer would not.
    void band(const QString& text, bool cutLine);
    /// A numbered red marker at (x, y), drawn over everything when the paper is finished.
    void mark(int x, int y, std::size_t number);

    /// The paper as long as it was fed or drawn on (at least one row), markers drawn.
    QImage finish();

private:
    struct Marker {
        int x;
        int y;
        std::size_t number;
    };

    int width_;
    int maxRows_;
    int position_ = 0;
    int extent_ = 0;
    bool full_ = false;
    // The roll lives in one malloc'd block that grows with realloc (large blocks move by
    // remapping pages, not copying) and is handed to the finished image without a copy.
    // Rows are made white only once reached, so reserved rows cost nothing.
    std::uint8_t* rows_ = nullptr;
    int capacity_ = 0; ///< rows allocated
    int white_ = 0;    ///< rows reached and made white
    QImage image_;     ///< a view of the white rows
    std::vector<Marker> markers_;
};
