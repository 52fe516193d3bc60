#pragma once

#include "Bytes.h"

#include <cstdint>
#include <string_view>

/// ESC/POS builders for text, barcodes and QR codes. Each validates every parameter first and
/// returns the whole sequence or throws PrinterError.
namespace NormalPrint {

/// alignment 1 left, 2 centre, 3 right; zoom 1...4; lineSpacing 0...255.
Bytes printText(std::string_view text, std::int64_t alignment, std::int64_t zoom,
                std::int64_t lineSpacing);

/// content: 1...255 ASCII characters; width 1...6, height 10...200, type 1...9,
/// textPosition 0...3, alignment 1...3.
Bytes printBarcode(std::string_view content, std::int64_t width, std::int64_t height,
                   std::int64_t type, std::int64_t textPosition, std::int64_t alignment);

/// moduleSize 1...16, errorCorrection 1...4 (L, M, Q, H), alignment 1...3.
Bytes printQR(std::string_view content, std::int64_t moduleSize, std::int64_t errorCorrection,
              std::int64_t alignment);
/// GS ( k: a model 2 QR code of `data` as it is, stored and printed; what printQR sends between
/// its alignment and its line feed. The caller checks the values (data at most 65532 bytes).
Bytes qrSymbol(const Bytes& data, std::int64_t moduleSize, std::int64_t errorCorrection);

// Fixed control commands.
inline const Bytes selfTest{0x12, 0x54};
inline const Bytes paperStatus{0x10, 0x04, 0x01};
inline const Bytes labelCalibration{0x1F, 0x63};

} // namespace NormalPrint

/// Ready-made jobs built from the builders above.
namespace PrinterPresets {

inline constexpr std::string_view title = "QZ Printer macOS";
inline constexpr std::string_view sampleBarcode = "QZ20261030001";

/// Title, the text, a CODE39 sample barcode, a QR code of the text, a blank line and a cut.
Bytes receipt(std::string_view text);
/// One label in the printer's label command set with the text and the title.
Bytes label(std::string_view text);

} // namespace PrinterPresets

/// A CPCL text label with the text, a QR code and a CODE128 barcode.
namespace CPCLPrint {

Bytes label(std::string_view text, std::string_view barcode, std::string_view qr);

} // namespace CPCLPrint
