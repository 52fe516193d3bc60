// Picture files of any content through the image loading and the raster builder at any width,
// as both front ends build jobs: decoded row by row, with Qt's readers for what our decoders
// leave to them. It either fails with PrinterError or gives a whole raster command.

#include "PictureJob.h"
#include "PrinterError.h"
#include "QtPictures.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/// One file in a private folder, rewritten for every input: the loader reads pictures from files.
struct PictureFile {
    PictureFile() {
        if (::mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        path = folder + "/picture";
    }
    ~PictureFile() {
        std::remove(path.c_str());
        ::rmdir(folder.c_str());
    }
    std::string folder = "/tmp/qz-image-fuzz-XXXXXX";
    std::string path;
};

const std::string& pictureFile() {
    static const PictureFile file;
    return file.path;
}

void writePicture(const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(pictureFile().c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::abort();
    }
}

/// A whole raster command: GS v 0, mode 0, bytes per row and rows (little-endian), the dots and
/// a line feed, no wider than asked (rounded up to whole bytes without overflowing at the
/// largest width asked).
void checkRasterCommand(const Bytes& command, std::int64_t width) {
    if (command.size() < 9 || command[0] != 0x1D || command[1] != 0x76 || command[2] != 0x30 ||
        command[3] != 0x00 || command.back() != 0x0A) {
        std::abort();
    }
    const std::size_t bytesPerRow = command[4] | command[5] << 8;
    const std::size_t rows = command[6] | command[7] << 8;
    if (bytesPerRow == 0 || rows == 0 || command.size() != 9 + bytesPerRow * rows ||
        static_cast<std::int64_t>(bytesPerRow) > width / 8 + (width % 8 != 0 ? 1 : 0)) {
        std::abort();
    }
}

/// The job as the front ends build it: open the file, then decode it row by row into the job.
std::optional<Bytes> pictureJob(std::int64_t width) {
    static QtPictureFormats qtPictures;
    try {
        return Imaging::Picture::openFile(pictureFile(), qtPictures).rasterJob(width);
    } catch (const PrinterError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::int64_t width = input.ConsumeBool()
                                   ? input.ConsumeIntegral<std::int64_t>()
                                   : input.ConsumeIntegralInRange<std::int64_t>(-1, 2100);
    writePicture(input.ConsumeRemainingBytes<std::uint8_t>());
    if (const std::optional<Bytes> job = pictureJob(width)) {
        checkRasterCommand(*job, width);
    }
    return 0;
}
