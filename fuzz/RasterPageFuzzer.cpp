// Pages as a print service's clients send them (any width and height, any grey, on either roll,
// placed and dithered every way) through the raster path: every band is one whole GS v 0 command
// of the page's print width, no more rows than the page has come out, and nothing else.

#include "RasterPage.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) {
        return 0;
    }
    // Small enough that a unit stays far below a second, wide enough for every case of fit().
    const int width = 1 + (data[0] | data[1] << 8) % 2048;
    const int height = 1 + data[2] % 200;
    const bool wideRoll = (data[3] & 1) != 0;
    const auto dither = static_cast<DitherMethod>((data[3] >> 1) % 3);
    const int bandRows = 1 + data[4] % 64;
    const std::uint8_t* grey = data + 5;
    const std::size_t greyBytes = size - 5;

    const RasterPage::Fit fit = RasterPage::fit(width, wideRoll ? 639 : 463, wideRoll ? 576 : 384);
    if (fit.printWidth < 1 || fit.printWidth > (wideRoll ? 576 : 384) || fit.left < 0 ||
        fit.left + fit.width > width) {
        std::abort();
    }
    int rows = 0;
    RasterPage page(
        width, height, fit, dither,
        [&](const Bytes& band) {
            const int bytesPerRow = band.size() >= 8 ? band[4] | band[5] << 8 : 0;
            const int bandHeight = band.size() >= 8 ? band[6] | band[7] << 8 : 0;
            if (band.size() < 8 || band[0] != 0x1D || band[1] != 0x76 || band[2] != 0x30 ||
                band[3] != 0 || bytesPerRow != (fit.printWidth + 7) / 8 || bandHeight < 1 ||
                bandHeight > bandRows ||
                band.size() != 8 + static_cast<std::size_t>(bytesPerRow * bandHeight)) {
                std::abort();
            }
            rows += bandHeight;
        },
        bandRows);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    std::size_t next = 0;
    for (int y = 0; y < height; ++y) {
        for (std::uint8_t& value : row) {
            value = grey[next++ % greyBytes];
        }
        page.addRow(row.data());
    }
    page.finish();
    if (rows != page.printedRows() || rows > height) {
        std::abort();
    }
    return 0;
}
