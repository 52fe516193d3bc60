#pragma once

#include "Bytes.h"
#include "Dithering.h"

#include <cstdint>

/// ESC/POS raster bit image (GS v 0) from a decoded picture. Qt's pictures are printed through
/// RasterImagePrint::command (RasterImageCommand.h, where Qt is linked).
namespace RasterImagePrint {

/// The dots a picture of sourceWidth x sourceHeight pixels prints as: at most maxWidth across
/// (never enlarged), the height in proportion with halves rounded up, at least one row.
struct RasterSize {
    int width;
    int height;
    int bytesPerRow() const { return (width + 7) / 8; }
};

/// The size rule alone, with the builder's errors for a bad width or a size the command cannot
/// carry. Throws PrinterError.
RasterSize rasterSize(std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t maxWidth);

/// The eight bytes that start a command of `size` (GS v 0, normal density, then the row size
/// and the row count, low byte first); its rows of dots follow.
Bytes header(RasterSize size);

/// An empty command of `size`: the header, room for every row of dots (zero) and the closing
/// line feed. Row y starts at offset 8 + y * size.bytesPerRow().
Bytes emptyCommand(RasterSize size);

/// Grey values (0 black to 255 white) of premultiplied ARGB pixels laid on white: the same step
/// the whole-picture builder runs, for a path that streams rows into Dithering itself.
void greyRow(const std::uint32_t* premultiplied, int width, std::uint8_t* grey);

} // namespace RasterImagePrint
