// The picture work that needs Qt Gui. Programs that link Qt (the window, the tests) get it
// directly; the command line's picture module loads it as a module of its own only for a picture
// that needs it, so a PNG, JPEG or GIF job never loads Qt.

#include "QtPictures.h"

#include "PictureJob.h"
#include "PrinterError.h"
#include "RasterImagePrint.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>

#include <cstring>
#include <string_view>
#include <vector>

namespace Imaging {
namespace {

// Enough for maxPicturePixels at 8 bytes a pixel (16-bit formats) in Qt's reader.
constexpr int qtAllocationLimitMiB = 1024;

// Qt's readers report damaged data as log messages on standard error; the job reports it
// itself, so their category stays silent (other filters still apply).
QLoggingCategory::CategoryFilter previousFilter = nullptr;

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

QImage readWithQt(std::span<const std::uint8_t> bytes, bool sizeOnly) {
    static const bool silenced = [] {
        previousFilter = QLoggingCategory::installFilter(silenceImageReaders);
        return true;
    }();
    (void)silenced;
    QImageReader::setAllocationLimit(qtAllocationLimitMiB);
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qsizetype>(bytes.size()));
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) {
        throw PictureFault(PictureFault::Kind::unreadable);
    }
    const QSize size = reader.size();
    if (size.isValid()) {
        checkPictureSize(size.width(), size.height());
    }
    if (sizeOnly) {
        return {};
    }
    QImage picture = reader.read();
    if (picture.isNull()) {
        throw PictureFault(PictureFault::Kind::unreadable);
    }
    checkPictureSize(picture.width(), picture.height());
    return picture;
}

// Every row of the decoder into one picture, at the size the decoder delivers.
QImage decodeWhole(PictureDecoder& decoder) {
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

void checkReadable(std::span<const std::uint8_t> bytes) {
    readWithQt(bytes, true);
}

Bytes rasterJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth, DitherMethod dither) {
    return RasterImagePrint::command(readWithQt(bytes, false), maxWidth, dither);
}

Bytes rasterJobOfRows(PictureDecoder& decoder, std::int64_t maxWidth, DitherMethod dither) {
    return RasterImagePrint::command(decodeWhole(decoder), maxWidth, dither);
}

void deepRow(const std::uint8_t* samples, int width, bool grey, std::uint32_t* row) {
    QImage line;
    if (grey) {
        std::vector<std::uint16_t> values(static_cast<std::size_t>(width));
        const auto* wide = reinterpret_cast<const std::uint16_t*>(samples);
        for (int x = 0; x < width; ++x) {
            values[static_cast<std::size_t>(x)] = wide[4 * x];
        }
        line = QImage(reinterpret_cast<const uchar*>(values.data()), width, 1,
                      QImage::Format_Grayscale16)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        line = QImage(samples, width, 1, QImage::Format_RGBA64)
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    std::memcpy(row, line.constScanLine(0), static_cast<std::size_t>(width) * 4);
}

} // namespace

const QtPictures::Functions& QtPictures::functions() {
    static const Functions table{checkReadable, rasterJob, rasterJobOfRows, deepRow};
    return table;
}

QImage Picture::wholePicture() {
    try {
        if (!decoder_) {
            return readWithQt(bytes_, false);
        }
        if (decoder_->buildsWholePicture()) {
            return decodeWhole(*decoder_);
        }
        decoder_->checkData();
        return readWithQt(readAll(*source_), false);
    } catch (const PictureFault& fault) {
        fail(fault);
    }
}

Bytes wholePictureJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                      const std::string& name) {
    try {
        return RasterImagePrint::command(
readWithQt(bytes, false), maxWidth);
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
