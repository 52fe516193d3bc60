// The raster builder's whole-picture entry: a QImage scaled, laid on white and turned into dots.

#include "RasterImageCommand.h"
#include "GreyValues.h"
#include "PrinterError.h"
#include "RasterImagePrint.h"

#include <QImage>
#include <vector>

namespace {

constexpr Phrase unreadablePicture{"无法读取图片", "Cannot read the picture"};
constexpr Phrase cannotConvert{"无法创建图片转换上下文", "Cannot set up the picture's conversion"};
constexpr Phrase convertedUnreadable{"无法读取转换后的图片数据",
                                     "Cannot read the converted picture's data"};

// Feeds the picture to `dithering` row by row as grey values and writes each row of dots
// straight into `out`.
template <typename Pixels>
void packDots(const QImage& picture, Dithering& dithering, std::uint8_t* out) {
    const int width = dithering.width();
    const int height = picture.height();
    const int bytesPerRow = dithering.bytesPerRow();
    std::vector<std::uint8_t> greyValues(static_cast<std::size_t>(width));
    std::uint8_t* const grey = greyValues.data();
    for (int y = 0; y < height; ++y) {
        GreyValues::greyRowOf<Pixels>(
            reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y)), grey, width);
        dithering.nextRow(grey, out);
        out += bytesPerRow;
    }
}

bool isDirectlyReadable(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ||
           format == QImage::Format_ARGB32;
}

} // namespace

Bytes RasterImagePrint::command(const QImage& image, std::int64_t maxWidth, DitherMethod dither) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        throw PrinterError::invalidArgument(Wording(unreadablePicture));
    }
    const RasterSize size = rasterSize(image.width(), image.height(), maxWidth);
    const std::int64_t width = size.width;
    const std::int64_t height = size.height;

    // Work on 32-bit pixels. RGB32 and premultiplied ARGB32 are read as they are, and straight
    // ARGB32 is premultiplied per pixel when it needs no scaling, so a picture at its printed
    // size costs no copy. Scaling runs on premultiplied pixels (or opaque RGB32, which Qt scales
    // to the same colours), so edges against transparency average correctly.
    const auto workingFormat = [](const QImage& picture) {
        return picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                         : QImage::Format_RGB32;
    };
    QImage picture = image;
    if (picture.width() != width || picture.height() != height) {
        if (picture.format() != workingFormat(picture)) {
            picture = picture.convertToFormat(workingFormat(picture));
        }
        picture = picture.scaled(static_cast<int>(width), static_cast<int>(height),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!isDirectlyReadable(picture.format())) {
        picture = picture.convertToFormat(workingFormat(picture));
    }
    if (picture.isNull() || picture.width() != width || picture.height() != height) {
        throw PrinterError::commandFailed(Wording(cannotConvert));
    }
    if (picture.constBits() == nullptr) {
        throw PrinterError::commandFailed(Wording(convertedUnreadable));
    }

    // The size is known up front: header, the dots, the closing line feed.
    Bytes out = emptyCommand(size);
    Dithering dithering(dither, size.width);
    switch (picture.format()) {
    case QImage::Format_RGB32:
        packDots<GreyValues::Opaque>(picture, dithering, out.data() + 8);
        break;
    case QImage::Format_ARGB32:
        packDots<GreyValues::Straight>(picture, dithering, out.data() + 8);
        break;
    default:
        packDots<GreyValues::Premultiplied>(picture, dithering, out.data() + 8);
        break;
    }
    return out;
}
