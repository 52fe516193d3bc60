#pragma once

#include "Bytes.h"
#include "ScriptDrawing.h"

#include <string_view>

/// A receipt written in the ReceiptLine language, laid out for the paper and built into the
/// printer's bytes: text in the printer's GB 18030 font in columns of its 12-dot characters,
/// barcodes and QR codes by the printer's own commands, pictures as raster, cuts, rules and the
/// cash drawer. Text the font cannot show is drawn (ScriptDrawing) and its line goes as raster.
namespace ReceiptDocument {

/// Characters of the printer's standard font across the paper: 32 on 384 dots, 48 on 576.
inline constexpr int characterWidth = 12;

/// Whether a document can be built for paper `dots` wide: 384 (58 mm) or 576 (80 mm).
inline constexpr bool isPaperWidth(int dots) {
    return dots == 384 || dots == 576;
}

struct Settings {
    int paperWidth = 384; ///< 384 or 576 dots
    /// Draws text the printer's font cannot show; without one, such text is an error.
    ScriptDrawing::Drawer* drawer = nullptr;
};

/// The whole job for the document: ESC @, its lines, and a cut at the end unless the last thing
/// it did was cut. Throws PrinterError (invalidArgument) naming the line for what the printer
/// cannot do, encodingFailed for text it cannot draw.
Bytes build(std::string_view document, const Settings& settings);

/// Whether some text of the document needs drawing (a character the printer's font cannot
/// show), so the caller can bring a drawer. False for a document that does not parse: build()
/// reports that.
bool needsDrawing(std::string_view document);

/// ESC p: the usual 50 ms pulse to open the cash drawer on pin 2 or pin 5. Throws
/// invalidArgument for another pin.
Bytes drawerKick(int pin);

} // namespace ReceiptDocument
