#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

/// Text the printer's own font cannot show (Arabic, Hebrew, Thai, Devanagari, emoji, anything a
/// shaping engine must join), drawn with a system font so it can go to the printer as raster.
/// The core only asks; the drawing needs HarfBuzz, FreeType and fontconfig, which only the Qt
/// helper and the window load, so other commands never pay for them at start-up.
namespace ScriptDrawing {

/// Whether the printer's own font shows the character, so it can go as text: printable ASCII,
/// and what GB 18030 (as DataUtils::bytes sends it) encodes in two bytes, the GBK range, less
/// its user-defined areas (the private-use characters), which printers have no glyphs for.
/// Everything else (four-byte characters: Arabic, Hebrew, Thai, Devanagari, emoji, combining
/// marks) needs drawing. Thread-safe; the first call past ASCII builds a table once (a few
/// milliseconds).
bool printerFontShows(char32_t c);

/// A drawn run of text: `width` x `height` dots, rows top to bottom, (width + 7) / 8 bytes a
/// row, the first dot of a row in the high bit of its first byte, 1 for black.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;
    /// The run's own direction, from its first strong character (Arabic, Hebrew: true), so a
    /// line that is all this run can be aligned as its script expects.
    bool rightToLeft = false;
};

/// How one run is drawn: the height of the printer's character cell it takes the place of
/// (24 dots at normal size, times the height factor) and its width factor.
struct RunStyle {
    int cellHeight = 24;
    int widthFactor = 1;
    bool emphasis = false;
};

/// Bounds every drawer keeps to: longer runs, larger cells or factors fail with
/// invalidArgument; a run never draws wider than maxWidth (the rest is cut off).
inline constexpr int maxRunCharacters = 256;
inline constexpr int maxCellHeight = 8 * 24;
inline constexpr int maxWidthFactor = 8;
inline constexpr int maxWidth = 8 * 576;

class Drawer {
public:
    virtual ~Drawer() = default;
    /// `text` (UTF-8, one line, no control characters) shaped and drawn in reading order, as
    /// tall as the cell; right-to-left scripts come out right to left. Give it the whole stretch
    /// from the first to the last character that needs drawing, the spaces, digits and
    /// punctuation between them included, so a right-to-left phrase keeps its word order.
    /// Throws PrinterError (encodingFailed) when the text is not UTF-8 or no installed font can
    /// show one of its characters, naming the first such character.
    virtual Bitmap draw(std::string_view text, const RunStyle& style) = 0;
};

} // namespace ScriptDrawing
