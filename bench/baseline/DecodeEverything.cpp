// The image job as it was before decoding streamed: Qt's reader decodes the whole picture into
// memory, then the raster builder scales and thresholds it. Kept as the benchmark's baseline.
#include "RasterImageCommand.h"

#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PICTURE WIDTH\n", argv[0]);
        return 2;
    }
    QImageReader::setAllocationLimit(1024);
    QImage picture;
    if (!picture.load(QString::fromLocal8Bit(argv[1]))) {
        return 1;
    }
    const Bytes command = RasterImagePrint::command(picture, std::atoi(argv[2]));
    return std::fwrite(command.data(), 1, command.size(), stdout) == command.size() ? 0 : 1;
}
