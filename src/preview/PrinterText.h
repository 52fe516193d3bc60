#pragma once

#include <QColor>
#include <QFont>

#include <cstddef>
#include <cstdint>

class QPainter;

/// The printer's text: GB 18030 characters read from job bytes and drawn in the printer's
/// character cells (12 x 24 dots for single-byte characters, 24 x 24 for the others; font B
/// 9 x 17), scaled by the size factors, in a CJK font installed from the system's packages.
namespace PrinterText {

/// One character read from the job.
struct Character {
    enum class Status { ok, invalid, truncated };
    Status status = Status::invalid;
    std::size_t length = 1; ///< bytes taken (1 for an invalid byte)
    char32_t codePoint = 0;
    bool wide = false; ///< a multi-byte character: a 24-dot-wide cell
};

/// Reads the character at data[position] (position < size). Bytes 00...7F are single-byte;
/// 81...FE start a two- or four-byte GB 18030 sequence; 80 and FF are invalid.
Character read(const std::uint8_t* data, std::size_t size, std::size_t position);

struct Style {
    int widthFactor = 1;  ///< 1...8
    int heightFactor = 1; ///< 1...8
    bool bold = false;
    int underline = 0; ///< dots, 0...2; none in reverse
    bool fontB = false;
    int leftSpacing = 0;  ///< dots before the character (before scaling)
    int rightSpacing = 0; ///< dots after the character (before scaling)
    bool reverse = false; ///< white on black, spacing included
};

/// A character the printer has no glyph for: its cell is drawn as a red box.
inline constexpr char32_t missingGlyph = 0x10FFFF;

/// The width and height in dots a character takes on the line, spacing included.
int cellWidth(bool wide, const Style& style);
int cellHeight(bool wide, const Style& style);

/// Draws one character with its cell's top-left corner at (x, y), in black dots. Line and
/// block graphics (─│┌┼╭▁█▏▔ and the like) are drawn as the printer's font has them: lines
/// through the middle of the cell that meet the next cell's, blocks filling their part of it.
void draw(QPainter& painter, int x, int y, char32_t codePoint, bool wide, const Style& style);

/// The font for notes and markers (not printer output).
QFont annotationFont(int pixelSize);

/// The colour of everything the printer would not print.
inline const QColor annotationColour{210, 0, 0};

} // namespace PrinterText
