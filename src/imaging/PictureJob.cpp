/*
 * Turns a picture's bytes into a raster print job, using either a decoder of the program's own or
 * Qt's image readers. The constructor opens a decoder, or without one reads every byte and lets Qt
 * check the format and size. Building the job streams decoded rows through an optional
 * SmoothScaler, grey conversion and dithering into the command's buffer; otherwise it decodes a
 * whole picture for RasterImagePrint::command. fail turns each PictureFault caught into a
 * PrinterError naming the picture.
 */
#include "PictureJob.h"

#include "PrinterError.h"
#include "RasterImagePrint.h"
#include "SmoothScaler.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>

#include <string_view>

#include <vector>

namespace Imaging {
namespace {

// Pictures up to this many pixels decode at full size, exactly as Qt's reader (which refused
// anything larger) would have; larger JPEGs decode at 1/2, 1/4 or 1/8 size, which their DCT
// gives almost for free, since the job never needs more than 2040 dots across.
constexpr std::int64_t fullSizeDecodingUpTo = 32'000'000;

// Enough for maxPicturePixels at 8 bytes a pixel (16-bit formats) in Qt's reader.
constexpr int qtAllocationLimitMiB = 1024;

// The product is taken in 64 bits, so two int sides cannot overflow it before the comparison.
void checkSize(std::int64_t width, std::int64_t height) {
    if (width * height > maxPicturePixels) {
        throw PictureFault(PictureFault::Kind::tooLarge, static_cast<int>(width),
                           static_cast<int>(height));
    }
}

// Rewinds first, so the result holds every byte even after a decoder has read part of the source;
// reading stops at the first read that returns 0 bytes.
QByteArray readAll(ByteSource& source) {
    source.rewind();
    QByteArray bytes;
    std::uint8_t piece[64 * 1024];
    for (std::size_t count; (count = source.read(piece, sizeof piece)) > 0;) {
        bytes.append(reinterpret_cast<const char*>(piece), static_cast<qsizetype>(count));
    }
    return bytes;
}

// Qt's readers report damaged data as log messages on standard error; the job reports it
// itself, so their category stays silent (other filters still apply).
QLoggingCategory::CategoryFilter previousFilter = nullptr;

// Qt calls this for each logging category: image-reading categories lose every level, and any
// other category goes to the previously installed filter, whose settings still hold.
void silenceImageReaders(QLoggingCategory* category) {
    if (std::string_view(category->categoryName()).starts_with("qt.gui.imageio")) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtInfoMsg, false);
        category->setEnabled(QtWarningMsg, false);
        category->setEnabled(QtCriticalMsg, false);
    } else if (previousFilter != nullptr) {
        previousFilter(category);
    }
}

QImage readWithQt(const QByteArray& bytes, bool sizeOnly) {
    static const bool silenced = [] {
        previousFilter = QLoggingCategory::installFilter(silenceImageReaders);
        return true;
    }();
    (void)silenced;
    QImageReader::setAllocationLimit(qtAllocationLimitMiB);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) {
        throw PictureFault(PictureFault::Kind::unreadable);
    }
    // The header's size, when the format gives one, is checked before decoding, so a too-large
    // picture fails before its pixels are allocated; the decoded size is checked again for formats
    // whose header gives none.
    const QSize size = reader.size();
    if (size.isValid()) {
        checkSize(size.width(), size.height());
    }
    if (sizeOnly) {
        return {};
    }
    QImage picture = reader.read();
    if (picture.isNull()) {
        throw PictureFault(PictureFault::Kind::unreadable);
    }
    checkSize(picture.width(), picture.height());
    return picture;
}

// Every row of the decoder into one picture, at the size the decoder delivers.
QImage decodeWhole(PictureDecoder& decoder) {
    // A null picture here means the pixels could not be allocated.
    QImage picture(decoder.width(), decoder.height(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        throw std::bad_alloc();
    }
    for (int y = 0; y < decoder.height(); ++y) {
        decoder.readRow(reinterpret_cast<std::uint32_t*>(picture.scanLine(y)));
    }
    decoder.finish();
    return picture;
}

} // namespace

// A PictureFault caught here becomes a PrinterError through fail. Without a decoder, the bytes
// stay in bytes_ for every later read by Qt.
Picture::Picture(std::unique_ptr<ByteSource> source, std::string name)
    : source_(std::move(source)), name_(std::move(name)) {
    try {
        decoder_ = openDecoder(*source_);
        if (decoder_) {
            checkSize(decoder_->storedWidth(), decoder_->storedHeight());
        } else {
            bytes_ = readAll(*source_);
            readWithQt(bytes_, true);
        }
    } catch (const PictureFault& fault) {
        fail(fault);
    }
}

Picture Picture::openFile(const std::string& path) {
    auto source = std::make_unique<FileSource>(path);
    if (!source->isOpen()) {
        throw PrinterError::invalidArgument("无法打开图片：" + path);
    }
    return Picture(std::move(source), path);
}

Picture Picture::openBytes(std::span<const std::uint8_t> bytes, const std::string& name) {
    return Picture(std::make_unique<MemorySource>(bytes), name);
}

bool Picture::streams() const {
    return decoder_ && decoder_->matchesQtRows();
}

// Each route throws: corrupt and tooLarge get messages of their own, and unreadable falls through
// to the cannot-open message.
void Picture::fail(const PictureFault& fault) const {
    switch (fault.kind()) {
    case PictureFault::Kind::corrupt:
        throw PrinterError::invalidArgument("图片数据已损坏：" + name_);
    case PictureFault::Kind::tooLarge:
        throw PrinterError::invalidArgument("图片太大（" + std::to_string(fault.width()) + " x " +
                                            std::to_string(fault.height()) + "）：" + name_);
    case PictureFault::Kind::unreadable:
        break;
    }
    throw PrinterError::invalidArgument("无法打开图片：" + name_);
}

Bytes Picture::rasterJob(std::int64_t maxWidth, DitherMethod dither) {
    try {
        return build(maxWidth, dither);
    } catch (const PictureFault& fault) {
        fail(fault);
    }
}

QImage Picture::wholePicture() {
    try {
        if (!decoder_) {
            return readWithQt(bytes_, false);
        }
        // A decoder either builds the picture from its own rows, or only checks the data, after
        // which Qt's reader decodes the bytes read again from the start.
        if (decoder_->buildsWholePicture()) {
            return decodeWhole(*decoder_);
        }
        decoder_->checkData();
        return readWithQt(readAll(*source_), false);
    } catch (const PictureFault& fault) {
        fail(fault);
    }
}

Bytes Picture::build(std::int64_t maxWidth, DitherMethod dither) {
    if (!decoder_) {
        return RasterImagePrint::command(readWithQt(bytes_, false), maxWidth, dither);
    }
    PictureDecoder& decoder = *decoder_;
    const std::int64_t storedWidth = decoder.storedWidth();
    const std::int64_t storedHeight = decoder.storedHeight();
    const RasterImagePrint::RasterSize size =
        RasterImagePrint::rasterSize(storedWidth, storedHeight, maxWidth);
    if (!decoder.matchesQtRows()) {
        // Our decoder vouches for the data, Qt's reader draws it.
        decoder.checkData();
        return RasterImagePrint::command(readWithQt(readAll(*source_), false), maxWidth, dither);
    }
    // Only large pictures are reduced; for example, 8000 x 6000 is 48,000,000 pixels, above the
    // limit. The decoder may then deliver a smaller size, which is why width and height are read
    // from it afterwards.
    if (storedWidth * storedHeight > fullSizeDecodingUpTo) {
        decoder.reduceAbove(size.width, size.height);
    }
    const int width = decoder.width();
    const int height = decoder.height();
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));

    // Rows stream only when both sides shrink (SmoothScaler) or neither changes; for example, a
    // 2040 x 3000 picture for a 2040 x 1500 raster keeps its width, so it takes the whole-picture
    // route.
    const bool shrinksBothWays = size.width < width && size.height < height;
    const bool keepsSize = size.width == width && size.height == height;
    if (!shrinksBothWays && !keepsSize) {
        // One side keeps its size: Qt scales such a picture by drawing it, not by area
        // sampling. Build the whole (small) picture and leave it to the raster builder.
        return RasterImagePrint::command(decodeWhole(decoder), maxWidth, dither);
    }

    Bytes out = RasterImagePrint::emptyCommand(size);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(size.width));
    // Dots are written from byte 8 of the command that emptyCommand sized, and each printed row
    // moves them on by bytesPerRow.
    std::uint8_t* dots = out.data() + 8;
    Dithering dithering(dither, size.width);
    // Takes one row already at the raster's width; rows must come in order from top to bottom,
    // since dithering and dots carry over from one row to the next.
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
        SmoothScaler scaler(width, height, size.width, size.height, print);
        for (int y = 0; y < height; ++y) {
            decoder.readRow(row.data());
            scaler.addRow(row.data());
        }
        scaler.finish();
    }
    decoder.finish();
    return out;
}

// Opens the bytes under the given name and builds the job with the default dithering.
Bytes rasterJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                const std::string& name) {
    return Picture::openBytes(bytes, name).rasterJob(maxWidth);
}

// Always decodes with Qt, even where a decoder exists; a corrupt fault gets the cannot-open
// message here, not fail's damaged-data one.
Bytes wholePictureJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                      const std::string& name) {
    try {
        return RasterImagePrint::command(
            readWithQt(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size())),
                       false),
            maxWidth);
    } catch (const PictureFault& fault) {
        if (fault.kind() == PictureFault::Kind::tooLarge) {
            throw PrinterError::invalidArgument("图片太大（" + std::to_string(fault.width()) +
                                                " x " + std::to_string(fault.height()) + "）：" +
                                                name);
        }
        throw PrinterError::invalidArgument("无法打开图片：" + name);
    }
}

} // namespace Imaging
