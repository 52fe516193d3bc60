#pragma once

#include "Bytes.h"
#include "Dithering.h"
#include "PictureJob.h"
#include "PrintJobs.h"

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>

/// Picture files as raster jobs, for the front ends that decode pictures in their own process
/// (the window); the command line reaches the same code through RuntimeModules::openPicture.
namespace PrintJobs {

/// The picture in a file (any format the image loader knows); nothing when it cannot be read
/// or decoded, when its data is damaged, or when it is beyond Imaging::maxPicturePixels.
std::optional<QImage> decodeImage(const std::string& path);

/// The same, but a file that cannot be decoded fails with invalidArgument "无法打开图片：" + path.
QImage loadImage(const std::string& path);

/// A picture file opened for a raster job (its header read). Throws PrinterError: "无法打开图片："
/// + path when it cannot be read or is no picture, "图片数据已损坏：" + path, or
/// "图片太大（W x H）：" + path.
Imaging::Picture openPicture(const std::string& path);

/// The raster job for an opened picture, decoded row by row; its data may still turn out
/// damaged ("图片数据已损坏：" + path), and then nothing is returned.
Bytes imageJob(Imaging::Picture& picture, std::int64_t maxWidth = defaultImageWidth,
               DitherMethod dither = DitherMethod::threshold);

/// The raster job for a picture at most `maxWidth` dots wide, or the raster builder's error.
Bytes imageJob(const QImage& picture, std::int64_t maxWidth = defaultImageWidth,
               DitherMethod dither = DitherMethod::threshold);

} // namespace PrintJobs
