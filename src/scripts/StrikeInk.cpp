/*
 * Scales a FreeType glyph bitmap in colour, grey or one bit a dot to the drawing size by box
 * averaging, then thresholds it. Each target dot averages the cover and lightness that shadeAt
 * gives for the source dots it maps to. A dot becomes black when its average lightness is below
 * half, or when it is at least half covered and borders a dot that is not.
 */
#include "StrikeInk.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace {

/// How much of a dot is covered (alpha) and how light it looks on white paper, both 0...1.
struct Shade {
    double cover = 0;
    double lightness = 1;
};

/// The shade of one dot of the bitmap as FreeType gives it: premultiplied blue, green, red and
/// alpha for colour, or coverage in black.
Shade shadeAt(const FT_Bitmap& bitmap, unsigned column, unsigned row) {
    const unsigned char* line = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_BGRA: {
        const unsigned char* dot = line + 4 * column;
        const double alpha = dot[3] / 255.0;
        // Luma weights on premultiplied colour; adding the uncovered fraction composites the dot
        // over white paper. A half-transparent black dot gives 0 + 0.5 = 0.5.
        const double light = (0.114 * dot[0] + 0.587 * dot[1] + 0.299 * dot[2]) / 255.0;
        return {alpha, light + (1 - alpha)};
    }
    case FT_PIXEL_MODE_GRAY: {
        // Coverage scaled by the grey levels FreeType reports; with 256 levels, 255 gives 1.
        const double cover = line[column] / (bitmap.num_grays > 1 ? bitmap.num_grays - 1.0 : 255.0);
        return {cover, 1 - cover};
    }
    case FT_PIXEL_MODE_MONO: {
        // One bit a dot, with the most significant bit leftmost.
        const double cover = (line[column / 8] >> (7 - column % 8)) & 1;
        return {cover, 1 - cover};
    }
    // Any other pixel mode counts as an uncovered white dot.
    default:
        return {};
    }
}

} // namespace

GlyphInk inkFromStrike(const FT_Bitmap& bitmap, int left, int top, double scale) {
    GlyphInk ink;
    // An empty bitmap or a non-positive scale gives an empty ink, which draws nothing.
    if (bitmap.width == 0 || bitmap.rows == 0 || scale <= 0) {
        return ink;
    }
    // At least one dot each way, so a tiny scale still leaves something to draw.
    ink.width = std::max(1, static_cast<int>(std::lround(bitmap.width * scale)));
    ink.height = std::max(1, static_cast<int>(std::lround(bitmap.rows * scale)));
    ink.x = static_cast<int>(std::lround(left * scale));
    ink.y = -static_cast<int>(std::lround(top * scale));

    // Each dot averages the bitmap's dots it covers.
    const auto size = static_cast<std::size_t>(ink.width) * static_cast<std::size_t>(ink.height);
    std::vector<Shade> shades(size);
    // Maps a target dot to the half-open source range it covers, at least one dot wide and inside
    // the bitmap. Worked: scale 0.25 and target 2 give 8...12; scale 2 and target 2 give 1...1,
    // widened to 1...2.
    const auto sourceRange = [scale](int target, unsigned limit) {
        auto first = static_cast<unsigned>(target / scale);
        auto last = static_cast<unsigned>((target + 1) / scale);
        first = std::min(first, limit - 1);
        last = std::clamp(last, first + 1, limit);
        return std::pair{first, last};
    };
    for (int row = 0; row < ink.height; ++row) {
        const auto [top0, bottom] = sourceRange(row, bitmap.rows);
        for (int column = 0; column < ink.width; ++column) {
            const auto [left0, right] = sourceRange(column, bitmap.width);
            // Lightness starts at 0 here, not at the Shade default of 1, because this is a sum.
            Shade sum{0, 0};
            for (unsigned y = top0; y < bottom; ++y) {
                for (unsigned x = left0; x < right; ++x) {
                    const Shade shade = shadeAt(bitmap, x, y);
                    sum.cover += shade.cover;
                    sum.lightness += shade.lightness;
                }
            }
            const double count = static_cast<double>((bottom - top0) * (right - left0));
            shades[static_cast<std::size_t>(row * ink.width + column)] = {sum.cover / count,
                                                                          sum.lightness / count};
        }
    }

    // Black where dark, and along the edge of the shape.
    const auto inShape = [&](int column, int row) {
        // Dots outside the bitmap count as uncovered, so covered dots on the bitmap's border are
        // edges.
        return column >= 0 && row >= 0 && column < ink.width && row < ink.height &&
               shades[static_cast<std::size_t>(row * ink.width + column)].cover >= 0.5;
    };
    ink.dots.resize(size);
    for (int row = 0; row < ink.height; ++row) {
        for (int column = 0; column < ink.width; ++column) {
            const Shade& shade = shades[static_cast<std::size_t>(row * ink.width + column)];
            const bool edge =
                inShape(column, row) && (!inShape(column - 1, row) || !inShape(column + 1, row) ||
                                         !inShape(column, row - 1) || !inShape(column, row + 1));
            ink.dots[static_cast<std::size_t>(row * ink.width + column)] =
                shade.lightness < 0.5 || edge ? 1 : 0;
        }
    }
    return ink;
}
