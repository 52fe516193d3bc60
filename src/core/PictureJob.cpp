/*
 * Turns a picture file or buffer into a raster print job. The constructor either picks one of our
 * decoders and checks the stored size, or keeps the raw bytes for the other reader. build then
 * either streams decoded rows through greying, optional area scaling and dithering into the
 * command, or lets the other reader draw the picture after our decoder has checked the data. Every
 * PictureFault becomes a PrinterError naming the picture.
 */
#include "PictureJob.h"

#include "PrinterError.h"
#include "RasterImagePrint.h"
#include "SmoothScaler.h"

#include <vector>

namespace Imaging {
namespace {

// Pictures up to this many pixels decode at full size, exactly as Qt's reader (which refused
// anything larger) would have; larger JPEGs decode at 1/2, 1/4 or 1/8 size, which their DCT
// gives almost for free, since the job never needs more than 2040 dots across.
constexpr std::int64_t fullSizeDecodingUpTo = 32'000'000;

constexpr Phrase cannotOpen{"无法打开图片：{0}", "Cannot open the picture: {0}"};
constexpr Phrase damaged{"图片数据已损坏：{0}", "The picture's data is damaged: {0}"};
constexpr Phrase tooLarge{"图片太大（{0} x {1}）：{2}",
                          "The picture is too large ({0} x {1}): {2}"};

} // namespace

Picture::Picture(std::unique_ptr<ByteSource> source, std::string name, OtherPictureFormats& others)
    : source_(std::move(source)), name_(std::move(name)), others_(&others) {
    try {
        // For a known format, only the header is read here. Unknown bytes are kept whole for
        // OtherPictureFormats.
        decoder_ = openDecoder(*source_);
        if (decoder_) {
            checkPictureSize(decoder_->storedWidth(), decoder_->storedHeight());
        } else {
            bytes_ = readAll(*source_);
        }
    } catch (const PictureFault& fault) {
        fail(fault);
    }
}

Picture Picture::openFile(const std::string& path, OtherPictureFormats& others) {
    auto source = std::make_unique<FileSource>(path);
    if (!source->isOpen()) {
        throw PrinterError::invalidArgument(Wording(cannotOpen, {path}));
    }
    return Picture(std::move(source), path, others);
}

Picture Picture::openBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                           OtherPictureFormats& others) {
    return Picture(std::make_unique<MemorySource>(bytes), name, others);
}

void Picture::check() {
    // Our own formats were already checked for header and size in the constructor, so only the
    // other reader needs asking.
    if (decoder_) {
        return;
    }
    try {
        others_->check(bytes_);
    } catch (const PictureFault& fault) {
        fail(fault);
    }
}

bool Picture::streams() const {
    return decoder_ && decoder_->matchesQtRows();
}

void Picture::fail(const PictureFault& fault) const {
    failPicture(fault, name_);
}

void failPicture(const PictureFault& fault, const std::string& name) {
    // Always throws. corrupt and tooLarge get their own wording, and unreadable falls through to
    // the cannot-open message.
    switch (fault.kind()) {
    case PictureFault::Kind::corrupt:
        throw PrinterError::invalidArgument(Wording(damaged, {name}));
    case PictureFault::Kind::tooLarge:
        throw PrinterError::invalidArgument(Wording(
            tooLarge, {Wording::number(fault.width()), Wording::number(fault.height()), name}));
    case PictureFault::Kind::unreadable:
        break;
    }
    throw PrinterError::invalidArgument(Wording(cannotOpen, {name}));
}

Bytes Picture::rasterJob(std::int64_t maxWidth, DitherMethod dither) {
    try {
        return build(maxWidth, dither);
    } catch (const PictureFault& fault) {
        fail(fault);
    }
}

Bytes Picture::build(std::int64_t maxWidth, DitherMethod dither) {
    if (!decoder_) {
        return others_->rasterJob(bytes_, maxWidth, dither);
    }
    PictureDecoder& decoder = *decoder_;
    const std::int64_t storedWidth = decoder.storedWidth();
    const std::int64_t storedHeight = decoder.storedHeight();
    // Computed from the stored size, so a JPEG decoded at reduced size still yields the same
    // raster.
    const RasterImagePrint::RasterSize size =
        RasterImagePrint::rasterSize(storedWidth, storedHeight, maxWidth);
    if (!decoder.matchesQtRows()) {
        // Our decoder vouches for the data, the other reader draws it.
        decoder.checkData();
        return others_->rasterJob(readAll(*source_), maxWidth, dither);
    }
    // Example: 8000 x 6000 is 48 million pixels. For a 576 x 432 raster, reduceAbove tries 1/8
    // first and decodes at 1000 x 750, since both sides exceed the target.
    if (storedWidth * storedHeight > fullSizeDecodingUpTo) {
        decoder.reduceAbove(size.width, size.height);
    }
    const int width = decoder.width();
    const int height = decoder.height();
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));

    const bool shrinksBothWays = size.width < width && size.height < height;
    const bool keepsSize = size.width == width && size.height == height;
    // Enlarging in either direction also lands here.
    if (!shrinksBothWays && !keepsSize) {
        // One side keeps its size: Qt scales such a picture by drawing it, not by area
        // sampling. Our decoder vouches for the data, the other reader draws it.
        decoder.checkData();
        return others_->rasterJob(readAll(*source_), maxWidth, dither);
    }

    Bytes out = RasterImagePrint::emptyCommand(size);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(size.width));
    // Dot rows are written in place after the command's first 8 bytes, each advancing by
    // bytesPerRow. Dithering keeps state between rows, so rows must arrive top to bottom.
    std::uint8_t* dots = out.data() + 8;
    Dithering dithering(dither, size.width);
    const auto print = [&](const std::uint32_t* pixels) {
        RasterImagePrint::greyRow(pixels, size.width, grey.data());
        dithering.nextRow(grey.data(), dots);
        dots += size.bytesPerRow();
    };
    if (keepsSize) {
        for (int y = 0; y < height; ++y) {
            decoder.readRow(row.data());
            print(row.data());
        }
    } else {
        // The scaler hands each finished output row to print, and its finish is called only after
        // the last input row.
        SmoothScaler scaler(width, height, size.width, size.height, print);
        for (int y = 0; y < height; ++y) {
            decoder.readRow(row.data());
            scaler.addRow(row.data());
        }
        scaler.finish();
    }
    // Checks what follows the pixel data, so damage after the last row still fails the job.
    decoder.finish();
    return out;
}

Bytes rasterJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth, const std::string& name,
                OtherPictureFormats& others) {
    return Picture::openBytes(bytes, name, others).rasterJob(maxWidth);
}

void checkPictureSize(std::int64_t width, std::int64_t height) {
    // Both sides are int64, so 70000 x 70000 (4.9 billion) is compared without overflowing int.
    if (width * height > maxPicturePixels) {
        throw PictureFault(PictureFault::Kind::tooLarge, static_cast<int>(width),
                           static_cast<int>(height));
    }
}

} // namespace Imaging
