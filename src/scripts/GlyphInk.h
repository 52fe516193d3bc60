#pragma once

#include <cstdint>
#include <vector>

/// One drawn glyph as dots: `width` x `height`, one byte a dot (1 for black), its top left
/// corner `x` dots right of the glyph's pen position and `y` dots below the baseline.
struct GlyphInk {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> dots;
};
