#include "LabelCanvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

LabelCanvas::LabelCanvas(int maxWidth)
    : stride_(static_cast<std::size_t>(std::max(maxWidth, 1)) * 4) {}

LabelCanvas::~LabelCanvas() {
    std::free(pixels_);
}

void LabelCanvas::start(int width, int height) {
    width_ = std::clamp(width, 1, static_cast<int>(stride_ / 4));
    height_ = std::max(height, 1);
    ++label_; // every row is stale now; none is touched until it is drawn on
    image_ = QImage();
}

QImage& LabelCanvas::rows(int top, int bottom) {
    top = std::clamp(top, 0, height_);
    bottom = std::clamp(bottom, top, height_);
    if (height_ > capacity_) {
        // The whole label's rows at once, so the view below never reaches past the block;
        // untouched rows take address space, not memory.
        const int rows = std::max(height_, capacity_ * 2);
        void* grown = std::realloc(pixels_, static_cast<std::size_t>(rows) * stride_);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        pixels_ = static_cast<std::uint8_t*>(grown);
        capacity_ = rows;
        whiteFor_.resize(static_cast<std::size_t>(capacity_), 0);
        image_ = QImage();
    }
    for (int y = top; y < bottom; ++y) {
        std::size_t& whiteFor = whiteFor_[static_cast<std::size_t>(y)];
        if (whiteFor != label_) {
            // RGB32 white is all bytes FF; the whole stride, so a wider label finds it white.
            std::memset(pixels_ + static_cast<std::size_t>(y) * stride_, 0xFF, stride_);
            whiteFor = label_;
        }
    }
    if (image_.isNull()) {
        image_ =
            QImage(pixels_, width_, height_, static_cast<qsizetype>(stride_), QImage::Format_RGB32);
    }
    return image_;
}

std::vector<std::pair<int, int>> LabelCanvas::drawnBands() const {
    std::vector<std::pair<int, int>> bands;
    const int rows = std::min(height_, capacity_);
    for (int y = 0; y < rows; ++y) {
        if (whiteFor_[static_cast<std::size_t>(y)] != label_) {
            continue;
        }
        if (!bands.empty() && bands.back().second == y) {
            bands.back().second = y + 1;
        } else {
            bands.emplace_back(y, y + 1);
        }
    }
    return bands;
}
