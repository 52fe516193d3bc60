#include "RasterImagePrint.h"

#include "PrinterError.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The grey value of a pixel laid on white, with qGray's weights (11 r + 16 g + 5 b) / 32. Over
// white a premultiplied channel c becomes c + (255 - alpha), so the value is
// (11 r + 16 g + 5 b + 32 (255 - alpha)) / 32, in 0...255. A dot prints below 160 when
// thresholding. A pixel that is not validly premultiplied (a channel above its alpha, possible in
// an outside buffer) would go past 255: it counts as white instead of wrapping to dark.
// Every sum fits 16 bits (at most 16320), so the loops below run on short vectors.
inline std::uint8_t greyOfChannels(std::uint16_t red, std::uint16_t green, std::uint16_t blue,
                                   std::uint16_t alpha) {
    const auto weighted =
        static_cast<std::uint16_t>(11 * red + 16 * green + 5 * blue + 32 * (255 - alpha));
    return static_cast<std::uint8_t>(std::min<std::uint16_t>(weighted >> 5, 255));
}

inline std::uint8_t greyOfPremultiplied(QRgb pixel) {
    return greyOfChannels(
        static_cast<std::uint16_t>(qRed(pixel)), static_cast<std::uint16_t>(qGreen(pixel)),
        static_cast<std::uint16_t>(qBlue(pixel)), static_cast<std::uint16_t>(qAlpha(pixel)));
}

// Opaque pixels whatever their top byte holds (Qt keeps it at FF, outside buffers may not).
struct Opaque {
    static std::uint8_t grey(QRgb pixel) { return greyOfPremultiplied(pixel | 0xFF000000u); }
};
struct Premultiplied {
    static std::uint8_t grey(QRgb pixel) { return greyOfPremultiplied(pixel); }
};
// qPremultiply rounds exactly as QImage's own conversion does: each channel c becomes
// (c a + (c a >> 8) + 0x80) >> 8. Worked out one channel at a time in 16 bits (c a is at most
// 65025 and the sum at most 65407), the loop turns into short vector code; qPremultiply's packed
// 32-bit form does not.
struct Straight {
    static std::uint8_t grey(QRgb pixel) {
        const auto alpha = static_cast<std::uint16_t>(qAlpha(pixel));
        auto scaled = [alpha](int channel) {
            const auto product = static_cast<std::uint16_t>(channel * alpha);
            return static_cast<std::uint16_t>(
                static_cast<std::uint16_t>(product + (product >> 8) + 0x80) >> 8);
        };
        return greyOfChannels(scaled(qRed(pixel)), scaled(qGreen(pixel)), scaled(qBlue(pixel)),
                              alpha);
    }
};

// One row of pixels to grey values: a plain loop the compiler turns into vector code, once it
// knows that the bytes written cannot change the pixels read.
template <typename Pixels>
void greyRowOf(const QRgb* __restrict row, std::uint8_t* __restrict grey, int width) {
    for (int x = 0; x < width; ++x) {
        grey[x] = Pixels::grey(row[x]);
    }
}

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
        greyRowOf<Pixels>(reinterpret_cast<const QRgb*>(picture.constScanLine(y)), grey, width);
        dithering.nextRow(grey, out);
        out += bytesPerRow;
    }
}

bool isDirectlyReadable(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ||
           format == QImage::Format_ARGB32;
}

} // namespace

RasterImagePrint::RasterSize RasterImagePrint::rasterSize(std::int64_t sourceWidth,
                                                          std::int64_t sourceHeight,
                                                          std::int64_t maxWidth) {
    if (maxWidth < 1) {
        throw PrinterError::invalidArgument("图片打印宽度必须大于 0");
    }
    const std::int64_t width = std::min(maxWidth, sourceWidth);
    const double exactHeight = static_cast<double>(sourceHeight) * static_cast<double>(width) /
                               static_cast<double>(sourceWidth);
    if (exactHeight >= 65535.5 || width + 7 > 2047) {
        throw PrinterError::invalidArgument("图片尺寸超出 ESC/POS 光栅指令范围");
    }
    // std::llround rounds halves away from zero.
    const std::int64_t height = std::max<std::int64_t>(std::llround(exactHeight), 1);
    return {static_cast<int>(width), static_cast<int>(height)};
}

Bytes RasterImagePrint::emptyCommand(RasterSize size) {
    const int bytesPerRow = size.bytesPerRow();
    Bytes out(8 + static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(size.height) +
              1);
    out[0] = 0x1D;
    out[1] = 0x76;
    out[2] = 0x30;
    out[3] = 0x00;
    out[4] = static_cast<std::uint8_t>(bytesPerRow & 0xFF);
    out[5] = static_cast<std::uint8_t>(bytesPerRow >> 8);
    out[6] = static_cast<std::uint8_t>(size.height & 0xFF);
    out[7] = static_cast<std::uint8_t>(size.height >> 8);
    out.back() = 0x0A;
    return out;
}

void RasterImagePrint::greyRow(const std::uint32_t* premultiplied, int width, std::uint8_t* grey) {
    greyRowOf<Premultiplied>(premultiplied, grey, width);
}

Bytes RasterImagePrint::command(const QImage& image, std::int64_t maxWidth, DitherMethod dither) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        throw PrinterError::invalidArgument("无法读取图片");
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
        throw PrinterError::commandFailed("无法创建图片转换上下文");
    }
    if (picture.constBits() == nullptr) {
        throw PrinterError::commandFailed("无法读取转换后的图片数据");
    }

    // The size is known up front: header, the dots, the closing line feed.
    Bytes out = emptyCommand(size);
    Dithering dithering(dither, size.width);
    switch (picture.format()) {
    case QImage::Format_RGB32:
        packDots<Opaque>(picture, dithering, out.data() + 8);
        break;
    case QImage::Format_ARGB32:
        packDots<Straight>(picture, dithering, out.data() + 8);
        break;
    default:
        packDots<Premultiplied>(picture, dithering, out.data() + 8);
        break;
    }
    return out;
}
