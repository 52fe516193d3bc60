/*
 * Builds the test jobs: each text kind goes to its own builder, and pictures load through QImage,
 * whose loader decides which formats are read.
 */
#include "PrintJobs.h"

#include "NormalPrint.h"
#include "PrinterError.h"
#include "RasterImagePrint.h"

#include <QFile>

namespace PrintJobs {

Bytes textJob(TextJobKind kind, std::string_view text) {
    switch (kind) {
    case TextJobKind::cpcl:
        return CPCLPrint::label(text, PrinterPresets::sampleBarcode, text);
    case TextJobKind::label:
        return PrinterPresets::label(text);
    case TextJobKind::plainText:
        return NormalPrint::printText(text, 1, 1, 30);
    case TextJobKind::receipt:
        // Receipt breaks out of the switch, so the final return also covers a value outside the
        // listed enumerators.
        break;
    }
    return PrinterPresets::receipt(text);
}

std::optional<QImage> decodeImage(const std::string& path) {
    QImage picture;
    // QFile::decodeName turns the byte path into a QString using the local file name encoding, so
    // that non-ASCII paths still load.
    if (!picture.load(QFile::decodeName(path.c_str()))) {
        return std::nullopt;
    }
    return picture;
}

QImage loadImage(const std::string& path) {
    std::optional<QImage> picture = decodeImage(path);
    if (!picture) {
        throw PrinterError::invalidArgument("无法打开图片：" + path);
    }
    return std::move(*picture);
}

Bytes imageJob(const QImage& picture, std::int64_t maxWidth) {
    return RasterImagePrint::command(picture, maxWidth);
}

} // namespace PrintJobs
