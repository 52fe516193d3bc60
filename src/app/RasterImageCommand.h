#pragma once

#include "Bytes.h"
#include "Dithering.h"

#include <cstdint>

class QImage;

namespace RasterImagePrint {

/// Scales the picture down (never up) to at most maxWidth dots, lays it on white, turns its grey
/// values into dots with `dither` (by default: darker than 160 prints) and packs eight dots to a
/// byte, leftmost in bit 7. Throws PrinterError.
Bytes command(const QImage& image, std::int64_t maxWidth,
              DitherMethod dither = DitherMethod::threshold);

} // namespace RasterImagePrint
