#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

/// Text the printer's own font cannot show (Arabic, Hebrew, Thai, Devanagari, emoji, anything a
/// shaping engine must join), drawn with a system font so it can go to the printer as raster.
/// The core only asks; the drawing needs HarfBuzz, FreeType and fontconfig, which only the Qt
/// helper and the window load, so other commands never pay for them at start-up.
namespace ScriptDrawing {

/// A drawn run of text: `width` x `height` dots, rows top to bottom, (width + 7) / 8 bytes a
/// row, the first dot of a row in the high bit of its first byte, 1 for black.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;
};

/// How one run is drawn: the height of the printer's character cell it takes the place of
/// (24 dots at normal size, times the height factor) and its width factor.
struct RunStyle {
    int cellHeight = 24;
    int widthFactor = 1;
    bool emphasis = false;
};

class Drawer {
public:
    virtual ~Drawer() = default;
    /// `text` (UTF-8, one line, no control characters) shaped and drawn in reading order, as
    /// tall as the cell; right-to-left scripts come out right to left. Throws PrinterError
    /// (encodingFailed) when no installed font can show it.
    virtual Bitmap draw(std::string_view text, const RunStyle& style) = 0;
};

} // namespace ScriptDrawing
