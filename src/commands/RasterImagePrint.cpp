#include "RasterImagePrint.h"

#include "PrinterError.h"

#include <QImage>
#include <algorithm>
#include <cmath>

Bytes RasterImagePrint::command(const QImage& image, std::int64_t maxWidth) {
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        throw PrinterError::invalidArgument("无法读取图片");
    }
    if (maxWidth < 1) {
        throw PrinterError::invalidArgument("图片打印宽度必须大于 0");
    }
    const std::int64_t sourceWidth = image.width();
    const std::int64_t sourceHeight = image.height();
    const std::int64_t width = std::min(maxWidth, sourceWidth);
    const double exactHeight = static_cast<double>(sourceHeight) * static_cast<double>(width) /
                               static_cast<double>(sourceWidth);
    if (exactHeight >= 65535.5 || width + 7 > 2047) {
        throw PrinterError::invalidArgument("图片尺寸超出 ESC/POS 光栅指令范围");
    }
    // std::llround rounds halves away from zero.
    const std::int64_t height = std::max<std::int64_t>(std::llround(exactHeight), 1);
    const std::int64_t bytesPerRow = (width + 7) / 8;

    // Premultiplied alpha makes both the smooth scaling and the white underlay exact:
    // over white, a channel becomes c + (255 - alpha).
    QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (scaled.width() != width || scaled.height() != height) {
        scaled = scaled.scaled(static_cast<int>(width), static_cast<int>(height),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (scaled.isNull() || scaled.width() != width || scaled.height() != height) {
        throw PrinterError::commandFailed("无法创建图片转换上下文");
    }
    if (scaled.constBits() == nullptr) {
        throw PrinterError::commandFailed("无法读取转换后的图片数据");
    }

    Bytes out;
    out.reserve(static_cast<std::size_t>(8 + bytesPerRow * height + 1));
    out.insert(out.end(),
               {0x1D, 0x76, 0x30, 0x00, static_cast<std::uint8_t>(bytesPerRow & 0xFF),
                static_cast<std::uint8_t>(bytesPerRow >> 8),
                static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8)});
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        std::uint8_t current = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = row[x];
            const int white = 255 - qAlpha(pixel);
            // Luminance weights of the usual grey conversion (11:16:5 of 32).
            const int grey =
                qGray(qRed(pixel) + white, qGreen(pixel) + white, qBlue(pixel) + white);
            if (grey < 160) {
                current |= static_cast<std::uint8_t>(0x80 >> (x & 7));
            }
            if ((x & 7) == 7) {
                out.push_back(current);
                current = 0;
            }
        }
        if ((width & 7) != 0) {
            out.push_back(current);
        }
    }
    out.push_back(0x0A);
    return out;
}
