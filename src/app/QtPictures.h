#pragma once

#include "Bytes.h"
#include "OtherPictureFormats.h"

#include <QImage>

#include <cstdint>
#include <span>
#include <string>

/// Qt's image readers as the other picture reader of a program that links Qt: formats without a
/// decoder of ours, and the pictures whose dots depend on how Qt draws them.
class QtPictureFormats final : public Imaging::OtherPictureFormats {
public:
    void check(std::span<const std::uint8_t> bytes) override;
    Bytes rasterJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                    DitherMethod dither) override;

    /// The whole picture as Qt's reader makes it. Throws PictureFault.
    static QImage read(std::span<const std::uint8_t> bytes);
};

/// The whole-picture way: Qt's reader over all bytes, then RasterImagePrint::command. The
/// reference the streaming path is tested against; throws PrinterError naming `name`.
Bytes wholePictureJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                      const std::string& name);
