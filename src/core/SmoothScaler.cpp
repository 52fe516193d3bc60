/*
 * Streams area-sampled downscaling. addRow first reduces each source row across into reduced_
 * using the column weights. It then adds that reduced row, times its row weight, into every output
 * row still open in pending_. An output row opens at the source row where its weights begin, and
 * goes to the sink once lastRow_ shows its last source row has come. finish() flushes whatever is
 * still open. Source rows are numbered by call order, so they must be given top to bottom.
 */
#include "SmoothScaler.h"

#include <utility>

namespace Imaging {

// The sampling grid of Qt's area scaler (from imlib2): target pixel i starts at source pixel
// (i * step) >> 16 and takes `start` of it, then `step` of each following pixel until the
// weights reach 1 << 14; the last pixel takes the remainder.
std::vector<SmoothScaler::Weights> SmoothScaler::weights(int source, int target) {
    std::vector<Weights> result(static_cast<std::size_t>(target));
    // increment is source pixels per target pixel in 16.16 fixed point, and full is the 14-bit
    // weight of one whole source pixel, rounded up. For 3 to 2: increment 98304 (1.5), full 10923.
    const std::int64_t increment = (static_cast<std::int64_t>(source) << 16) / target;
    const int full =
        static_cast<int>(((static_cast<std::int64_t>(target) << 14) + source - 1) / source);
    std::int64_t position = 0;
    for (int i = 0; i < target; ++i) {
        // The first pixel weighs only the part from the fractional position onward. For 3 to 2,
        // target 0 gives pixel 0 10923 and pixel 1 5461. Target 1 starts halfway through pixel 1
        // (fraction 32768), so start = 5461, and pixel 2 takes the remaining 10923.
        const int start = static_cast<int>(((0x10000 - (position & 0xFFFF)) * full) >> 16);
        result[static_cast<std::size_t>(i)] = {static_cast<int>(position >> 16), start, full};
        position += increment;
    }
    return result;
}

SmoothScaler::SmoothScaler(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                           RowSink sink)
    : sourceWidth_(sourceWidth), targetWidth_(targetWidth), targetHeight_(targetHeight),
      sink_(std::move(sink)), columns_(weights(sourceWidth, targetWidth)),
      rows_(weights(sourceHeight, targetHeight)),
      reduced_(static_cast<std::size_t>(targetWidth) * 4),
      output_(static_cast<std::size_t>(targetWidth)) {
    // lastRow_[y] is the source row that completes output row y. addRow compares it with the
    // current row to know when to emit.
    lastRow_.reserve(rows_.size());
    for (const Weights& w : rows_) {
        lastRow_.push_back(w.first + rowsAfterFirst(w));
    }
}

int SmoothScaler::rowsAfterFirst(const Weights& w) const {
    // Replays addRow's weight loop without pixels. With start 4096 and step 4096 (4 rows to 1), j
    // goes 12288, 8192, 4096 and stops, giving 3, so rows 0 to 3.
    int count = 1;
    for (int j = (1 << 14) - w.start; j > w.step; j -= w.step) {
        ++count;
    }
    return count;
}

void SmoothScaler::addRow(const std::uint32_t* row) {
    const int y = nextSourceRow_++;
    // Across: each output pixel sums its source pixels with their weights.
    std::uint32_t* sums = reduced_.data();
    for (int x = 0; x < targetWidth_; ++x, sums += 4) {
        const Weights& w = columns_[static_cast<std::size_t>(x)];
        const std::uint32_t* pixel = row + w.first;
        auto add = [&](std::uint32_t p, std::uint32_t weight) {
            sums[0] += ((p >> 16) & 0xFF) * weight;
            sums[1] += ((p >> 8) & 0xFF) * weight;
            sums[2] += (p & 0xFF) * weight;
            sums[3] += (p >> 24) * weight;
        };
        // reduced_ is reused for every source row, so each pixel's sums start again from zero.
        sums[0] = sums[1] = sums[2] = sums[3] = 0;
        add(*pixel, static_cast<std::uint32_t>(w.start));
        int j = (1 << 14) - w.start;
        for (; j > w.step; j -= w.step) {
            add(*++pixel, static_cast<std::uint32_t>(w.step));
        }
        // The remainder pixel is read only when it lies inside the row, so the last column never
        // reads past sourceWidth.
        if (pixel + 1 < row + sourceWidth_) {
            add(*++pixel, static_cast<std::uint32_t>(j));
        }
    }
    // Start the output rows that begin here.
    while (nextTargetRow_ < targetHeight_ &&
           rows_[static_cast<std::size_t>(nextTargetRow_)].first == y) {
        // weightLeft starts full. The weighting below resets it to what remains after start, on
        // this same row.
        pending_.push_back(
            {nextTargetRow_, 1 << 14,
             std::vector<std::uint32_t>(static_cast<std::size_t>(targetWidth_) * 4, 0)});
        ++nextTargetRow_;
    }
    // Down: every open output row takes this row with its weight (the sums are at most
    // 255 << 24, so unsigned 32-bit arithmetic is exact).
    for (Pending& open : pending_) {
        const Weights& w = rows_[static_cast<std::size_t>(open.y)];
        std::uint32_t weight = 0;
        if (y == w.first) {
            weight = static_cast<std::uint32_t>(w.start);
        } else if (open.weightLeft > w.step) {
            weight = static_cast<std::uint32_t>(w.step);
        } else {
            weight = static_cast<std::uint32_t>(open.weightLeft);
        }
        if (y != w.first) {
            open.weightLeft -= static_cast<int>(weight);
        } else {
            open.weightLeft = (1 << 14) - w.start;
        }
        for (std::size_t i = 0; i < open.sums.size(); ++i) {
            open.sums[i] += (reduced_[i] >> 4) * weight;
        }
    }
    // Only the front is checked, so output rows reach the sink in output order.
    while (!pending_.empty() && lastRow_[static_cast<std::size_t>(pending_.front().y)] == y) {
        emitFront();
    }
}

// Emits every output row still open, in order, such as one whose lastRow_ was never reached.
void SmoothScaler::finish() {
    while (!pending_.empty()) {
        emitFront();
    }
}

void SmoothScaler::emitFront() {
    {
        const std::vector<std::uint32_t>& s = pending_.front().sums;
        for (int x = 0; x < targetWidth_; ++x) {
            const std::uint32_t* c = s.data() + 4 * x;
            // Each channel sum has 24 fraction bits (14 across, minus 4, plus 14 down), so >> 24
            // gives 8 bits. They are repacked as ARGB from reduced_'s red, green, blue, alpha
            // order.
            output_[static_cast<std::size_t>(x)] =
                (c[3] >> 24) << 24 | (c[0] >> 24) << 16 | (c[1] >> 24) << 8 | (c[2] >> 24);
        }
    }
    pending_.pop_front();
    // output_ is one buffer reused for every row, so the sink's pointer holds that row only until
    // the next emit.
    sink_(output_.data());
}

} // namespace Imaging
