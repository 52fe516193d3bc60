/*
 * Picture job helpers over Imaging::Picture. Decoding opens the file and takes the whole picture,
 * and any PrinterError becomes nothing; the QImage overload hands the picture to RasterImagePrint
 * with the chosen dither method.
 */
#include "PrintJobPictures.h"

#include "PrinterError.h"
#include "RasterImagePrint.h"

namespace PrintJobs {

std::optional<QImage> decodeImage(const std::string& path) {
    try {
        return Imaging::Picture::openFile(path).wholePicture();
    } catch (const PrinterError&) {
        return std::nullopt;
    }
}

QImage loadImage(const std::string& path) {
    std::optional<QImage> picture = decodeImage(path);
    if (!picture) {
        throw PrinterError::invalidArgument("无法打开图片：" + path);
    }
    return std::move(*picture);
}

Imaging::Picture openPicture(const std::string& path) {
    return Imaging::Picture::openFile(path);
}

Bytes imageJob(Imaging::Picture& picture, std::int64_t maxWidth, DitherMethod dither) {
    return picture.rasterJob(maxWidth, dither);
}

Bytes imageJob(const QImage& picture, std::int64_t maxWidth, DitherMethod dither) {
    return RasterImagePrint::command(picture, maxWidth, dither);
}

} // namespace PrintJobs
