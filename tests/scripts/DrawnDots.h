#pragma once

#include "ScriptDrawing.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

/// Reading a drawn run dot by dot, for the tests: a plain grid of ink, cut to where the ink is,
/// found inside another grid, or made a picture for OCR.
namespace DrawnDots {

struct Grid {
    int width = 0;
    int height = 0;
    std::vector<bool> ink;

    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               ink[static_cast<std::size_t>(y * width + x)];
    }
    int inkCount() const { return static_cast<int>(std::count(ink.begin(), ink.end(), true)); }
};

inline Grid grid(const ScriptDrawing::Bitmap& bitmap) {
    Grid result{bitmap.width, bitmap.height,
                std::vector<bool>(static_cast<std::size_t>(bitmap.width * bitmap.height))};
    const int rowBytes = (bitmap.width + 7) / 8;
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            result.ink[static_cast<std::size_t>(y * bitmap.width + x)] =
                (bitmap.bits[static_cast<std::size_t>(y * rowBytes + x / 8)] >> (7 - x % 8) & 1) !=
                0;
        }
    }
    return result;
}

/// The dark pixels of a picture (grey below the middle) as a grid.
inline Grid grid(const QImage& image) {
    Grid result{image.width(), image.height(),
                std::vector<bool>(static_cast<std::size_t>(image.width() * image.height()))};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            result.ink[static_cast<std::size_t>(y * image.width() + x)] =
                qGray(image.pixel(x, y)) < 128;
        }
    }
    return result;
}

/// The columns `left`...`left + width - 1` of the grid.
inline Grid columns(const Grid& from, int left, int width) {
    Grid result{width, from.height,
                std::vector<bool>(static_cast<std::size_t>(width * from.height))};
    for (int y = 0; y < from.height; ++y) {
        for (int x = 0; x < width; ++x) {
            result.ink[static_cast<std::size_t>(y * width + x)] = from.at(left + x, y);
        }
    }
    return result;
}

/// The first and the last column with ink; both -1 when the grid has none.
inline std::pair<int, int> inkSpan(const Grid& from) {
    int left = from.width, right = -1;
    for (int y = 0; y < from.height; ++y) {
        for (int x = 0; x < from.width; ++x) {
            if (from.at(x, y)) {
                left = std::min(left, x), right = std::max(right, x);
            }
        }
    }
    return right < 0 ? std::pair{-1, -1} : std::pair{left, right};
}

/// The grid without its blank columns at either side; every row kept.
inline Grid inkColumns(const Grid& from) {
    const auto [left, right] = inkSpan(from);
    return right < 0 ? Grid{} : columns(from, left, right - left + 1);
}

/// The smallest grid that holds all the ink.
inline Grid cropped(const Grid& from) {
    int left = from.width, top = from.height, right = -1, bottom = -1;
    for (int y = 0; y < from.height; ++y) {
        for (int x = 0; x < from.width; ++x) {
            if (from.at(x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return {};
    }
    Grid result{right - left + 1, bottom - top + 1, {}};
    result.ink.resize(static_cast<std::size_t>(result.width * result.height));
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            result.ink[static_cast<std::size_t>(y * result.width + x)] = from.at(left + x, top + y);
        }
    }
    return result;
}

/// The share of `a`'s ink (placed at `dx`, `dy` in `b`) that has ink of `b` within one dot, so
/// drawings a rounding apart still agree.
inline double inkNear(const Grid& a, const Grid& b, int dx = 0, int dy = 0) {
    int near = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!a.at(x, y)) {
                continue;
            }
            bool found = false;
            for (int ny = -1; ny <= 1 && !found; ++ny) {
                for (int nx = -1; nx <= 1 && !found; ++nx) {
                    found = b.at(x + dx + nx, y + dy + ny);
                }
            }
            near += found ? 1 : 0;
        }
    }
    return a.inkCount() == 0 ? 0 : static_cast<double>(near) / a.inkCount();
}

/// How alike two drawings are, both ways: 1 when every dot of each is within one dot of the
/// other's ink.
inline double likeness(const Grid& a, const Grid& b, int dx = 0, int dy = 0) {
    return std::min(inkNear(a, b, dx, dy), inkNear(b, a, -dx, -dy));
}

/// The grid as a white picture with black dots `scale` pixels square and a white margin.
inline QImage picture(const Grid& grid, int scale, int margin) {
    QImage image(grid.width * scale + 2 * margin, grid.height * scale + 2 * margin,
                 QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < grid.height * scale; ++y) {
        for (int x = 0; x < grid.width * scale; ++x) {
            if (grid.at(x / scale, y / scale)) {
                image.setPixel(margin + x, margin + y, qRgb(0, 0, 0));
            }
        }
    }
    return image;
}

} // namespace DrawnDots
