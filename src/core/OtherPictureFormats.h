#pragma once

#include "Bytes.h"
#include "Dithering.h"
#include "PictureDecoder.h"

#include <cstdint>
#include <span>

namespace Imaging {

/// What only a general image library reads: formats without a decoder of ours (BMP and the
/// like), and the few pictures whose dots depend on how that library draws them (a GIF frame
/// smaller than its screen, an interlaced GIF, a picture that keeps one side's size). A program
/// that links Qt reads them with Qt in its own process; the command line hands them to the Qt
/// helper it starts. Both functions throw PictureFault, as the decoders do.
class OtherPictureFormats {
public:
    virtual ~OtherPictureFormats() = default;
    /// Whether the bytes are a picture it can read, its size within maxPicturePixels.
    virtual void check(std::span<const std::uint8_t> bytes) = 0;
    /// The raster job for the whole picture as that library draws it.
    virtual Bytes rasterJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                            DitherMethod dither) = 0;
};

/// Where no other reader is at hand: a picture our decoders do not know is no picture.
class NoOtherPictureFormats final : public OtherPictureFormats {
public:
    void check(std::span<const std::uint8_t>) override {
        throw PictureFault(PictureFault::Kind::unreadable);
    }
    Bytes rasterJob(std::span<const std::uint8_t>, std::int64_t, DitherMethod) override {
        throw PictureFault(PictureFault::Kind::unreadable);
    }
};

} // namespace Imaging
