#pragma once

#include "Bytes.h"

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The test jobs both front ends print: a text job of a chosen kind, and a picture file as a
/// raster job.
namespace PrintJobs {

enum class TextJobKind {
    /// Title, text, sample barcode, QR code of the text and a cut.
    receipt,
    /// The text alone, left-aligned, normal size, line spacing 30.
    plainText,
    /// One label in the printer's label command set.
    label,
    /// A CPCL label with the text, the sample barcode and a QR code of the text.
    cpcl,
};

/// Widest raster job a standard 58 mm printer takes, in dots.
inline constexpr std::int64_t defaultImageWidth = 384;

/// The whole job for `text`, or a PrinterError from its builders.
Bytes textJob(TextJobKind kind, std::string_view text);

/// The picture in a file (any format the image loader knows); nothing when it cannot be read
/// or decoded.
std::optional<QImage> decodeImage(const std::string& path);

/// The same, but a file that cannot be decoded fails with invalidArgument "无法打开图片：" + path.
QImage loadImage(const std::string& path);

/// The raster job for a picture at most `maxWidth` dots wide, or the raster builder's error.
Bytes imageJob(const QImage& picture, std::int64_t maxWidth = defaultImageWidth);

} // namespace PrintJobs
