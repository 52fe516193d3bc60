/*
 * Reads pictures through Qt's image readers for the picture layer. Every entry goes through
 * readWithQt. On its first call, readWithQt puts a logging filter in front of Qt's image-reader
 * categories. On each call it sets Qt's reader allocation limit, refuses data no reader recognises
 * and checks the picture's size from the header and again after decoding. check stops after the
 * header check; read, rasterJob and wholePictureJob decode the whole picture, and the last two
 * hand it to RasterImagePrint::command.
 */
#include "QtPictures.h"

#include "PictureJob.h"
#include "RasterImageCommand.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>

#include <string_view>

namespace {

using Imaging::PictureFault;

// Enough for maxPicturePixels at 8 bytes a pixel (16-bit formats) in Qt's reader.
constexpr int qtAllocationLimitMiB = 1024;

// Qt's readers report damaged data as log messages on standard error; the job reports it
// itself, so their category stays silent (other filters still apply).
QLoggingCategory::CategoryFilter previousFilter = nullptr;

// Qt calls this for each logging category. Image-reader categories lose every level below fatal;
// any other category goes on to the filter installed before, if there was one.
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
    // A function-local static, so the filter is installed and the earlier one saved only once,
    // even when several threads make the first call.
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
    // Some formats give no size before decoding; an invalid size skips this check and leaves only
    // the one after decoding.
    if (size.isValid()) {
        Imaging::checkPictureSize(size.width(), size.height());
    }
    if (sizeOnly) {
        return {};
    }
    QImage picture = reader.read();
    if (picture.isNull()) {
        throw PictureFault(PictureFault::Kind::unreadable);
    }
    // Repeated on the decoded picture, whose size the header may not have given or may have given
    // differently.
    Imaging::checkPictureSize(picture.width(), picture.height());
    return picture;
}

} // namespace

void QtPictureFormats::check(std::span<const std::uint8_t> bytes) {
    readWithQt(bytes, true);
}

Bytes QtPictureFormats::rasterJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                                  DitherMethod dither) {
    return RasterImagePrint::command(readWithQt(bytes, false), maxWidth, dither);
}

QImage QtPictureFormats::read(std::span<const std::uint8_t> bytes) {
    return readWithQt(bytes, false);
}

Bytes wholePictureJob(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                      const std::string& name) {
    try {
        return RasterImagePrint::command(readWithQt(bytes, false), maxWidth);
    } catch (const PictureFault& fault) {
        // Qt's reader tells no damage apart: what it cannot read is no picture to it.
        Imaging::failPicture(fault.kind() == PictureFault::Kind::tooLarge
                                 ? fault
                                 : PictureFault(PictureFault::Kind::unreadable),
                             name);
    }
}
