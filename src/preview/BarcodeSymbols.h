#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

/// Barcode and QR symbols as module grids, encoded by libzint (never by hand).
namespace BarcodeSymbols {

enum class Symbology {
    upcA,        ///< 11 digits, check digit added
    upcAChecked, ///< 12 digits with check digit
    upcE,        ///< 6 or 7 digits, check digit added
    upcEChecked, ///< 8 digits with check digit
    ean,         ///< 7 digits (EAN-8) or 12 digits (EAN-13), check digit added
    eanChecked,  ///< 8 or 13 digits with check digit
    code39,
    interleaved2of5,
    codabar,
    code93,
    code128,
    qr,
};

/// One module per cell, row after row; rows is 1 for linear barcodes.
struct Symbol {
    int columns = 0;
    int rows = 0;
    std::vector<std::uint8_t> modules; ///< 1 for a dark module
    std::string humanReadable;         ///< the text printed under a linear barcode, UTF-8

    bool dark(int column, int row) const {
        return modules[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                       static_cast<std::size_t>(column)] != 0;
    }
};

/// QR error correction 1 (L) ... 4 (H); ignored for linear symbologies.
/// Returns the symbol, or why it cannot be encoded (a short English reason from libzint).
std::variant<Symbol, std::string> encode(Symbology symbology, std::string_view data,
                                         int qrErrorCorrection = 1);

/// Draws the symbol's dark modules in black with its top-left corner at (x, y), each module
/// `moduleWidth` x `moduleHeight` dots; whatever falls outside the image is clipped.
void draw(QImage& image, const Symbol& symbol, int x, int y, int moduleWidth, int moduleHeight);

/// Fills a rectangle with black dots, clipped to the image.
void fillDots(QImage& image, int x, int y, int width, int height);

} // namespace BarcodeSymbols
