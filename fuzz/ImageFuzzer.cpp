// Picture files of any content through the image loading and the raster builder at any width.
// The picture either loads and becomes a whole raster command, or fails with PrinterError.

#include "PrintJobs.h"
#include "PrinterError.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::int64_t width = input.ConsumeBool()
                                   ? input.ConsumeIntegral<std::int64_t>()
                                   : input.ConsumeIntegralInRange<std::int64_t>(-1, 2100);
    const std::vector<std::uint8_t> file = input.ConsumeRemainingBytes<std::uint8_t>();

    writePicture(file);
    const std::optional<QImage> picture = PrintJobs::decodeImage(pictureFile());
    if (!picture) {
        return 0;
    }
    try {
        const Bytes command = PrintJobs::imageJob(*picture, width);
        // GS v 0, mode 0, bytes per row and rows (little-endian), the dots, a line feed.
        if (command.size() < 9 || command[0] != 0x1D || command[1] != 0x76 || command[2] != 0x30 ||
            command[3] != 0x00 || command.back() != 0x0A) {
            std::abort();
        }
        const std::size_t bytesPerRow = command[4] | command[5] << 8;
        const std::size_t rows = command[6] | command[7] << 8;
        if (bytesPerRow == 0 || rows == 0 || command.size() != 9 + bytesPerRow * rows ||
            static_cast<std::int64_t>(bytesPerRow) > (width + 7) / 8) {
            std::abort();
        }
    } catch (const PrinterError&) {
    }
    return 0;
}
