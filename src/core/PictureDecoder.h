#pragma once

#include "ByteSource.h"

#include <cstdint>
#include <exception>
#include <memory>

namespace Imaging {

/// Why a picture cannot be printed; the picture job turns it into a PrinterError that names the
/// file.
class PictureFault : public std::exception {
public:
    enum class Kind {
        /// Not a picture any decoder knows, or the file cannot be read.
        unreadable,
        /// A known format whose data is damaged or cut short.
        corrupt,
        /// More pixels than maxPicturePixels.
        tooLarge,
    };
    explicit PictureFault(Kind kind, int width = 0, int height = 0)
        : kind_(kind), width_(width), height_(height) {}
    Kind kind() const { return kind_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const char* what() const noexcept override { return "picture fault"; }

private:
    Kind kind_;
    int width_;
    int height_;
};

/// One picture, decoded a row at a time from the top. Rows come as 32-bit ARGB with the
/// colour premultiplied by alpha (opaque pixels have alpha 255), the pixel values Qt's own
/// readers and conversions give for the same file.
class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;
    /// The size rows come in (after reduceAbove, the reduced size).
    int width() const { return width_; }
    int height() const { return height_; }
    /// The size stored in the file, which decides the raster size.
    int storedWidth() const { return storedWidth_; }
    int storedHeight() const { return storedHeight_; }
    /// False when the rows would not match what Qt's reader makes of the file (a frame smaller
    /// than a GIF's screen, an interlaced GIF): read every row to check the data, then let the
    /// other reader (OtherPictureFormats) draw the picture.
    virtual bool matchesQtRows() const { return true; }
    /// Lets a decoder that can shrink while decoding (JPEG) deliver fewer pixels, but still more
    /// than width x height in both directions. Call before the first row.
    virtual void reduceAbove(int width, int height) {
        (void)width;
        (void)height;
    }
    /// The next row of width() pixels. Throws PictureFault (corrupt).
    virtual void readRow(std::uint32_t* row) = 0;
    /// After the last row: checks what follows the pixels as far as the format needs.
    virtual void finish() {}
    /// Decodes everything without keeping it, to find damaged data. Throws PictureFault.
    virtual void checkData();

protected:
    void setSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    void setStoredSize(int width, int height) {
        storedWidth_ = width_ = width;
        storedHeight_ = height_ = height;
    }

private:
    int width_ = 0;
    int height_ = 0;
    int storedWidth_ = 0;
    int storedHeight_ = 0;
};

/// An opaque pixel in that layout (Qt's qRgb).
inline std::uint32_t opaquePixel(int red, int green, int blue) {
    return 0xFF000000u | (static_cast<std::uint32_t>(red & 0xFF) << 16) |
           (static_cast<std::uint32_t>(green & 0xFF) << 8) |
           static_cast<std::uint32_t>(blue & 0xFF);
}

/// Reads the header of a PNG, JPEG or GIF from the start of `source` (which must outlive the
/// decoder). Nothing when the bytes are none of those; PictureFault (corrupt) for a damaged
/// header.
std::unique_ptr<PictureDecoder> openDecoder(ByteSource& source);

std::unique_ptr<PictureDecoder> openPng(ByteSource& source);
std::unique_ptr<PictureDecoder> openJpeg(ByteSource& source);
std::unique_ptr<PictureDecoder> openGif(ByteSource& source);

} // namespace Imaging
