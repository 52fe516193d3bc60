#pragma once

// Grey values of 32-bit pixels for the raster builders (RasterImagePrint.cpp and
// RasterImageCommand.cpp): one rule for every path that turns pictures into dots.

#include <algorithm>
#include <cstdint>

namespace GreyValues {

// The grey value of a pixel laid on white, with qGray's weights (11 r + 16 g + 5 b) / 32. Over
// white a premultiplied channel c becomes c + (255 - alpha), so the value is
// (11 r + 16 g + 5 b + 32 (255 - alpha)) / 32, in 0...255. A dot prints below 160 when
// thresholding. A pixel that is not validly premultiplied (a channel above its alpha, possible in
// an outside buffer) would go past 255: it counts as white instead of wrapping to dark.
// Every sum fits 16 bits (at most 16320), so the loops below run on short vectors.
inline std::uint8_t greyOfChannels(std::uint16_t red, std::uint16_t green, std::uint16_t blue,
                                   std::uint16_t alpha) {
    const auto weighted =
        static_cast<std::uint16_t>(11 * red + 16 * green + 5 * blue + 32 * (255 - alpha));
    return static_cast<std::uint8_t>(std::min<std::uint16_t>(weighted >> 5, 255));
}

// The channels of a 32-bit pixel as Qt lays them out: alpha, red, green, blue from the top.
inline std::uint16_t alphaOf(std::uint32_t pixel) {
    return pixel >> 24;
}
inline std::uint16_t redOf(std::uint32_t pixel) {
    return (pixel >> 16) & 0xFF;
}
inline std::uint16_t greenOf(std::uint32_t pixel) {
    return (pixel >> 8) & 0xFF;
}
inline std::uint16_t blueOf(std::uint32_t pixel) {
    return pixel & 0xFF;
}

inline std::uint8_t greyOfPremultiplied(std::uint32_t pixel) {
    return greyOfChannels(redOf(pixel), greenOf(pixel), blueOf(pixel), alphaOf(pixel));
}

// Opaque pixels whatever their top byte holds (Qt keeps it at FF, outside buffers may not).
struct Opaque {
    static std::uint8_t grey(std::uint32_t pixel) {
        return greyOfPremultiplied(pixel | 0xFF000000u);
    }
};
struct Premultiplied {
    static std::uint8_t grey(std::uint32_t pixel) { return greyOfPremultiplied(pixel); }
};
// qPremultiply rounds exactly as QImage's own conversion does: each channel c becomes
// (c a + (c a >> 8) + 0x80) >> 8. Worked out one channel at a time in 16 bits (c a is at most
// 65025 and the sum at most 65407), the loop turns into short vector code; qPremultiply's packed
// 32-bit form does not.
struct Straight {
    static std::uint8_t grey(std::uint32_t pixel) {
        const std::uint16_t alpha = alphaOf(pixel);
        auto scaled = [alpha](int channel) {
            const auto product = static_cast<std::uint16_t>(channel * alpha);
            return static_cast<std::uint16_t>(
                static_cast<std::uint16_t>(product + (product >> 8) + 0x80) >> 8);
        };
        return greyOfChannels(scaled(redOf(pixel)), scaled(greenOf(pixel)), scaled(blueOf(pixel)),
                              alpha);
    }
};

// One row of pixels to grey values: a plain loop the compiler turns into vector code, once it
// knows that the bytes written cannot change the pixels read.
template <typename Pixels>
void greyRowOf(const std::uint32_t* __restrict row, std::uint8_t* __restrict grey, int width) {
    for (int x = 0; x < width; ++x) {
        grey[x] = Pixels::grey(row[x]);
    }
}

} // namespace GreyValues
