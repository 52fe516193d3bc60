#pragma once

#include "Bytes.h"
#include "Dithering.h"
#include "PictureDecoder.h"

#include <cstdint>
#include <span>

/// What picture jobs leave to Qt's image readers: formats without a decoder of ours, 16-bit PNG
/// rows, and pictures of which one side keeps its size (Qt scales those by drawing them). Every
/// function throws PictureFault like the decoders.
namespace Imaging::QtPictures {

struct Functions {
    /// Whether Qt's readers know the bytes, with the size limit checked.
    void (*checkReadable)(std::span<const std::uint8_t> bytes);
    /// The raster job for the bytes as Qt's reader draws them.
    Bytes (*rasterJob)(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                       DitherMethod dither);
    /// The raster job for the decoder's rows gathered into one picture.
    Bytes (*rasterJobOfRows)(PictureDecoder& decoder, std::int64_t maxWidth, DitherMethod dither);
    /// One row of 16-bit RGBA samples (or grey ones in their first sample when `grey`) as
    /// premultiplied pixels, rounded as Qt's conversion rounds.
    void (*deepRow)(const std::uint8_t* samples, int width, bool grey, std::uint32_t* row);
};

/// The functions, from QtPictures.cpp where a program links Qt (library qz_imaging_qt), or from
/// a module that brings that code in only when a picture needs it.
const Functions& functions();

} // namespace Imaging::QtPictures
