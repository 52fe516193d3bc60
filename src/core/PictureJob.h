#pragma once

#include "ByteSource.h"
#include "Bytes.h"
#include "Dithering.h"
#include "OtherPictureFormats.h"
#include "PictureDecoder.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

/// Picture files and bytes to raster jobs.
namespace Imaging {

/// The largest picture accepted, in pixels (for example 10000 x 10000). Decoding streams, so
/// memory does not depend on it; time does, and so does the whole-picture path that formats
/// without a streaming decoder take.
inline constexpr std::int64_t maxPicturePixels = 100'000'000;

/// Throws PictureFault (tooLarge) for a picture beyond maxPicturePixels.
void checkPictureSize(std::int64_t width, std::int64_t height);

/// A picture opened for printing: its header has been read, so a file that is no picture is
/// refused before any other option is looked at.
class Picture {
public:
    /// Opens a file; pictures without a decoder of ours go to `others`, which must outlive the
    /// picture. Throws PrinterError (invalidArgument): "无法打开图片：" + path when it cannot be
    /// read or is no picture, "图片数据已损坏：" + path for a damaged header, "图片太大（W x H）："
    /// + path beyond maxPicturePixels. A format without a decoder of ours is only read here; the
    /// other reader looks at it in check() or rasterJob().
    static Picture openFile(const std::string& path, OtherPictureFormats& others);
    /// The same for bytes in memory, which the caller keeps alive; `name` stands in for the
    /// path in messages.
    static Picture openBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                             OtherPictureFormats& others);

    /// The raster job (RasterImagePrint's size rule, smooth scaling, transparency laid on white,
    /// grey turned into dots by `dither`), built row by row as the picture decodes. Throws
    /// PrinterError: the raster builder's own errors, or "图片数据已损坏：" + name when the data
    /// turns out damaged; nothing is returned then.
    Bytes rasterJob(std::int64_t maxWidth, DitherMethod dither = DitherMethod::threshold);

    /// Throws what opening a picture throws when the other reader cannot read it (a format
    /// without a decoder of ours); nothing for a picture our decoders opened.
    void check();

    /// Whether rows are decoded and printed one by one (PNG, JPEG and full-frame GIF) rather
    /// than drawn whole by the other reader.
    bool streams() const;

private:
    Picture(std::unique_ptr<ByteSource> source, std::string name, OtherPictureFormats& others);
    Bytes build(std::int64_t maxWidth, DitherMethod dither);
    [[noreturn]] void fail(const PictureFault& fault) const;

    std::unique_ptr<ByteSource> source_;
    std::string name_;
    OtherPictureFormats* others_;
    std::unique_ptr<PictureDecoder> decoder_;
    // A format without a decoder of ours: all bytes, for the other reader.
    std::vector<std::uint8_t> bytes_;
};

/// Bytes to raster job in one call (the entry point for fuzzing and tests).
Bytes rasterJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth, const std::string& name,
                OtherPictureFormats& others);

/// The PrinterError a fault of the picture named `name` is reported as.
[[noreturn]] void failPicture(const PictureFault& fault, const std::string& name);

} // namespace Imaging
