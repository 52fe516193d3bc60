/*
 * Encodes barcode and QR data with libzint into a grid of dark and light modules, and draws such a
 * grid onto a QImage. encode sets up a zint symbol for raw bytes with no text, guards or quiet
 * zones at one bitmap pixel per module, then reads its RGB bitmap into Symbol::modules. draw walks
 * each row, joins runs of dark modules and hands each run to fillDots as one rectangle, which
 * clips it to the image.
 */
#include "BarcodeSymbols.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace BarcodeSymbols {
namespace {

// Values outside the enumerators fall past the switch and get CODE128.
int zintSymbology(Symbology symbology) {
    switch (symbology) {
    case Symbology::upcA:
        return BARCODE_UPCA;
    case Symbology::upcAChecked:
        return BARCODE_UPCA_CHK;
    case Symbology::upcE:
        return BARCODE_UPCE;
    case Symbology::upcEChecked:
        return BARCODE_UPCE_CHK;
    case Symbology::ean:
        return BARCODE_EANX;
    case Symbology::eanChecked:
        return BARCODE_EANX_CHK;
    case Symbology::code39:
        return BARCODE_CODE39;
    case Symbology::interleaved2of5:
        return BARCODE_C25INTER;
    case Symbology::codabar:
        return BARCODE_CODABAR;
    case Symbology::code93:
        return BARCODE_CODE93;
    case Symbology::code128:
        return BARCODE_CODE128;
    case Symbology::qr:
        return BARCODE_QRCODE;
    }
    return BARCODE_CODE128;
}

// Lets unique_ptr release the zint symbol on every return path of encode, the error returns
// included.
struct SymbolDeleter {
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

} // namespace

std::variant<Symbol, std::string> encode(Symbology symbology, std::string_view data,
                                         int qrErrorCorrection) {
    if (data.empty()) {
        return std::string("no data");
    }
    // The limit is checked before the size is cast to int for zint.
    if (data.size() > ZINT_MAX_DATA_LEN) {
        return std::string("data too long");
    }
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        return std::string("out of memory");
    }
    symbol->symbology = zintSymbology(symbology);
    symbol->input_mode = DATA_MODE; // bytes as they are: GB 18030 stays GB 18030, no ECI
    // The bitmap carries bars only; the caller draws any text itself.
    symbol->show_hrt = 0;
    symbol->output_options = BARCODE_NO_QUIET_ZONES;
    symbol->guard_descent = 0;
    // Half scale gives one bitmap pixel per module; the caller scales to dots.
    symbol->scale = 0.5f;
    symbol->height = 1;
    if (symbology == Symbology::qr) {
        symbol->option_1 = qrErrorCorrection;
    }
    const int result = ZBarcode_Encode_and_Buffer(
        symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
        static_cast<int>(data.size()), 0);
    // Warnings below ZINT_ERROR still give a symbol; an error, or a bitmap that is missing or has
    // no width, returns zint's own message text.
    if (result >= ZINT_ERROR || symbol->bitmap == nullptr || symbol->bitmap_width <= 0) {
        return std::string(symbol->errtxt);
    }
    Symbol out;
    out.columns = symbol->bitmap_width;
    // A linear barcode keeps only the first bitmap row; draw stretches it to the caller's module
    // height.
    out.rows = symbology == Symbology::qr ? symbol->bitmap_height : 1;
    out.modules.resize(static_cast<std::size_t>(out.columns) * static_cast<std::size_t>(out.rows));
    for (int row = 0; row < out.rows; ++row) {
        for (int column = 0; column < out.columns; ++column) {
            const std::size_t index = static_cast<std::size_t>(row) * out.columns + column;
            // The bitmap holds three bytes per pixel, so pixel index × 3 is its first byte; a
            // value below 128 there counts as a dark module.
            out.modules[index] = symbol->bitmap[index * 3] < 128 ? 1 : 0;
        }
    }
    out.humanReadable = reinterpret_cast<const char*>(symbol->text);
    return out;
}

void fillDots(QImage& image, int x, int y, int width, int height) {
    const int left = std::max(x, 0);
    const int right = std::min(x + width, image.width());
    const int top = std::max(y, 0);
    const int bottom = std::min(y + height, image.height());
    for (int row = top; row < bottom; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        // std::max keeps the range empty when the rectangle lies wholly left or right of the
        // image. The scan line is written as QRgb words, so the image needs 32 bits per pixel.
        std::fill(line + left, line + std::max(left, right), qRgb(0, 0, 0));
    }
}

void draw(QImage& image, const Symbol& symbol, int x, int y, int moduleWidth, int moduleHeight) {
    for (int row = 0; row < symbol.rows; ++row) {
        int column = 0;
        while (column < symbol.columns) {
            if (!symbol.dark(column, row)) {
                ++column;
                continue;
            }
            const int start = column;
            // Joins a run of dark modules so it is filled as one rectangle; example with module
            // width 3: a row 1 1 0 1 fills 6 dots, skips 3, then fills 3.
            while (column < symbol.columns && symbol.dark(column, row)) {
                ++column;
            }
            fillDots(image, x + start * moduleWidth, y + row * moduleHeight,
                     (column - start) * moduleWidth, moduleHeight);
        }
    }
}

} // namespace BarcodeSymbols
