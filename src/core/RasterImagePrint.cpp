/*
 * Works out how big a picture prints and builds the start of its ESC/POS raster command (GS v 0).
 * rasterSize fixes the dot size and rejects what the header cannot hold. header writes that size
 * in eight bytes. emptyCommand adds zeroed room for every row and a closing line feed, so callers
 * set dots in place. greyRow hands one row of pixels to GreyValues, for callers that feed
 * Dithering row by row.
 */
#include "RasterImagePrint.h"

#include "GreyValues.h"
#include "PrinterError.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr Phrase badPrintWidth{"图片打印宽度必须大于 0",
                               "The picture's print width must be greater than 0"};
constexpr Phrase beyondRasterCommand{"图片尺寸超出 ESC/POS 光栅指令范围",
                                     "The picture's size is beyond the range of the ESC/POS "
                                     "raster command"};

} // namespace

RasterImagePrint::RasterSize RasterImagePrint::rasterSize(std::int64_t sourceWidth,
                                                          std::int64_t sourceHeight,
                                                          std::int64_t maxWidth) {
    if (maxWidth < 1) {
        throw PrinterError::invalidArgument(Wording(badPrintWidth));
    }
    // The width only ever shrinks: a 1000 x 500 picture with maxWidth 576 gives width 576 and
    // exactHeight 288.0, while a 300-wide picture stays 300.
    const std::int64_t width = std::min(maxWidth, sourceWidth);
    const double exactHeight = static_cast<double>(sourceHeight) * static_cast<double>(width) /
                               static_cast<double>(sourceWidth);
    // A height of 65535.5 or more would round to 65536, which the two height bytes cannot carry.
    // width + 7 <= 2047 keeps bytesPerRow at most 255: width 2040 gives 255, width 2041 throws.
    if (exactHeight >= 65535.5 || width + 7 > 2047) {
        throw PrinterError::invalidArgument(Wording(beyondRasterCommand));
    }
    // std::llround rounds halves away from zero.
    const std::int64_t height = std::max<std::int64_t>(std::llround(exactHeight), 1);
    // The checks above bound width by 2040 and height by 65535, so both casts to int keep their
    // values.
    return {static_cast<int>(width), static_cast<int>(height)};
}

Bytes RasterImagePrint::header(RasterSize size) {
    const int bytesPerRow = size.bytesPerRow();
    // GS v 0 with mode 0, then bytes per row and rows, each low byte first. For 576 x 300 dots: 72
    // bytes per row gives 0x48 0x00, and 300 rows give 0x2C 0x01.
    return {0x1D,
            0x76,
            0x30,
            0x00,
            static_cast<std::uint8_t>(bytesPerRow & 0xFF),
            static_cast<std::uint8_t>(bytesPerRow >> 8),
            static_cast<std::uint8_t>(size.height & 0xFF),
            static_cast<std::uint8_t>(size.height >> 8)};
}

Bytes RasterImagePrint::emptyCommand(RasterSize size) {
    Bytes out = header(size);
    // Header, rows and line feed. For 576 x 24: 8 + 72 * 24 + 1 = 1737 bytes. resize fills the
    // added bytes with zero, so every dot starts white.
    out.resize(
        8 + static_cast<std::size_t>(size.bytesPerRow()) * static_cast<std::size_t>(size.height) +
        1);
    out.back() = 0x0A;
    return out;
}

void RasterImagePrint::greyRow(const std::uint32_t* premultiplied, int width, std::uint8_t* grey) {
    // Delegates to the premultiplied form of GreyValues::greyRowOf, the same step the
    // whole-picture builder runs.
    GreyValues::greyRowOf<GreyValues::Premultiplied>(premultiplied, grey, width);
}
