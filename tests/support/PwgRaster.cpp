/*
 * Writes a one-page, 8-bit grey PWG raster file through libcups. It builds a header from the named
 * media, then fills and writes one row at a time from the caller's function. Any failure becomes
 * an exception, thrown only after the raster and the descriptor are closed.
 */
#include "PwgRaster.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace PwgRaster {

void writePage(const std::string& path, const std::string& media,
               const std::function<std::uint8_t(int x, int y)>& grey) {
    cups_page_header2_t header;
    pwg_media_t* size = pwgMediaForPWG(media.c_str());
    if (size == nullptr ||
        !cupsRasterInitPWGHeader(&header, size, "sgray_8", 203, 203, "one-sided", "normal")) {
        throw std::runtime_error("PwgRaster: no header for " + media);
    }
    // Tells readers of the file that the job holds exactly one page.
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    cups_raster_t* raster = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG) : nullptr;
    bool written = raster != nullptr && cupsRasterWriteHeader2(raster, &header) != 0;
    // With sgray_8 each dot is one byte, so x indexes the row buffer directly.
    std::vector<unsigned char> row(header.cupsBytesPerLine);
    for (unsigned y = 0; written && y < header.cupsHeight; ++y) {
        for (unsigned x = 0; x < header.cupsWidth; ++x) {
            row[x] = grey(static_cast<int>(x), static_cast<int>(y));
        }
        written = cupsRasterWritePixels(raster, row.data(), header.cupsBytesPerLine) ==
                  header.cupsBytesPerLine;
    }
    if (raster != nullptr) {
        cupsRasterClose(raster);
    }
    // A failed open, header, row write or close all end here, after cleanup, so no descriptor is
    // left open on any path.
    if (fd < 0 || ::close(fd) != 0 || !written) {
        throw std::runtime_error("PwgRaster: cannot write " + path);
    }
}

} // namespace PwgRaster
