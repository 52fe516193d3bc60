#pragma once

#include "Bytes.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

/// Picture files made in memory for the tests, row by row where they are large.
namespace PictureEncoders {

/// Fills row `y`: `width * channels` bytes (or 16-bit samples as two big-endian bytes).
using RowMaker = std::function<void(int y, std::uint8_t* row)>;

/// A baseline (or progressive) JPEG with 1 or 3 components, written a row at a time.
Bytes jpeg(int width, int height, int components, const RowMaker& rows, int quality = 90,
           bool progressive = false);

/// A PNG of the given colour type (0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA) and depth,
/// written a row at a time; `palette` holds RGBA entries for type 3; `transparentGrey` is the
/// grey sample a type 0 picture marks transparent, or -1.
Bytes png(int width, int height, int colourType, int bitDepth, const RowMaker& rows,
          const std::vector<QRgb>& palette = {}, bool interlaced = false, int transparentGrey = -1);

/// Only the signature and header of a PNG that claims this size.
Bytes pngHeader(std::uint32_t width, std::uint32_t height);

/// A one-frame GIF of palette indices; `transparent` is an index or -1.
Bytes gif(int width, int height, const std::vector<QRgb>& palette, const RowMaker& rows,
          int transparent = -1, bool interlaced = false, int frameLeft = 0, int frameTop = 0,
          int screenWidth = 0, int screenHeight = 0);

/// What Qt's own writer makes of `image` in `format` ("png", "jpg", "bmp").
Bytes qtFile(const QImage& image, const char* format, int quality = -1);

/// Photo-like noise: smooth gradients with fine grain, so the threshold falls everywhere.
std::uint8_t noise(int x, int y, int channel);

} // namespace PictureEncoders
