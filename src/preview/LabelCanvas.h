#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/// The image labels are drawn in, kept from one label to the next. A row is made white only
/// when something is drawn on it, once per label, so starting a label costs nothing like its
/// size: a job of nothing but page starts for the tallest label fills no memory at all, and
/// one that draws a line on each fills that line.
class LabelCanvas {
public:
    /// Labels up to `maxWidth` dots wide.
    explicit LabelCanvas(int maxWidth);
    ~LabelCanvas();
    LabelCanvas(const LabelCanvas&) = delete;
    LabelCanvas& operator=(const LabelCanvas&) = delete;

    /// Starts a label of `width` x `height` dots (1...maxWidth wide, at least one row): what
    /// the last label drew is gone.
    void start(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    /// The label's image, whose rows top...bottom-1 are white or hold what this label drew
    /// there; only they may be touched. A later call may replace the image, so never keep a
    /// painter open across one. Throws std::bad_alloc when memory runs out.
    QImage& rows(int top, int bottom);
    /// The runs of rows this label was drawn on, top to bottom, as [top, bottom) pairs; every
    /// other row of it is white.
    std::vector<std::pair<int, int>> drawnBands() const;

private:
    std::size_t stride_;
    int width_ = 1;
    int height_ = 1;
    std::uint8_t* pixels_ = nullptr;    // malloc'd; rows cost nothing until they are touched
    int capacity_ = 0;                  ///< rows allocated
    std::size_t label_ = 0;             ///< counts the labels started
    std::vector<std::size_t> whiteFor_; ///< per row: the label it was last made white for
    QImage image_;                      ///< a view of the current label's rows
};
