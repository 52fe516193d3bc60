#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace Imaging {

/// Shrinks a picture fed one row at a time, giving exactly the pixels of Qt's smooth scaling
/// (QImage::scaled with Qt::SmoothTransformation) when both sides shrink: area sampling in
/// 14-bit fixed point over premultiplied ARGB32. Each source row is reduced across once, and an
/// output row is finished as soon as its last source row arrives, so memory holds a few rows of
/// the output width.
class SmoothScaler {
public:
    using RowSink = std::function<void(const std::uint32_t* row)>;

    /// Requires targetWidth < sourceWidth and targetHeight < sourceHeight.
    SmoothScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                 RowSink sink);

    /// The next source row (sourceWidth pixels); calls the sink for every output row it ends.
    void addRow(const std::uint32_t* row);
    /// After the last source row: ends any output row still open.
    void finish();

private:
    struct Weights {
        int first; // first source pixel or row
        int start; // weight of the first one
        int step;  // weight of each full one after it
    };
    static std::vector<Weights> weights(int source, int target);
    // How many source rows after the first one output row y uses.
    int rowsAfterFirst(const Weights& w) const;
    void emitFront();

    int sourceWidth_;
    int targetWidth_;
    int targetHeight_;
    RowSink sink_;
    std::vector<Weights> columns_;
    std::vector<Weights> rows_;
    std::vector<int> lastRow_;
    std::vector<std::uint32_t> reduced_; // 4 channels per output pixel
    struct Pending {
        int y;
        int weightLeft;
        std::vector<std::uint32_t> sums;
    };
    std::deque<Pending> pending_;
    std::vector<std::uint32_t> output_;
    int nextSourceRow_ = 0;
    int nextTargetRow_ = 0;
};

} // namespace Imaging
