#include "PrinterText.h"

#include "IconvDescriptor.h"

#include <QPainter>
#include <QString>

#include <array>
#include <cerrno>

namespace PrinterText {
namespace {

bool inRange(std::uint8_t value, std::uint8_t low, std::uint8_t high) {
    return value >= low && value <= high;
}

char32_t decodeGb18030(const std::uint8_t* bytes, std::size_t length, bool& ok) {
    // glibc's converter, opened once per thread and closed when the thread ends (previews are
    // drawn on worker threads that come and go).
    thread_local const IconvDescriptor threadConverter("UTF-32LE", "GB18030");
    const iconv_t converter = threadConverter.get();
    ok = false;
    if (!threadConverter.valid()) {
        return 0;
    }
    std::array<char, 4> input{};
    std::array<unsigned char, 8> output{};
    for (std::size_t i = 0; i < length; ++i) {
        input[i] = static_cast<char>(bytes[i]);
    }
    char* in = input.data();
    std::size_t inLeft = length;
    char* out = reinterpret_cast<char*>(output.data());
    std::size_t outLeft = output.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0 || outLeft != 4) {
        return 0;
    }
    ok = true;
    return static_cast<char32_t>(output[0]) | static_cast<char32_t>(output[1]) << 8 |
           static_cast<char32_t>(output[2]) << 16 | static_cast<char32_t>(output[3]) << 24;
}

QFont printerFont(int pixelSize) {
    // The monospaced face draws Latin letters half as wide as Chinese ones, like the printer's
    // 12 x 24 and 24 x 24 cells. No antialiasing: a thermal head prints whole dots.
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei Mono"),
                      QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    // No fallback to other faces: the printer has one font, and a glyph this face lacks is
    // drawn as a red box instead.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

/// The size of a character's glyph in dots, before scaling.
struct GlyphSize {
    int width;
    int height;
};

/// Chinese characters 24 x 24, font A 12 x 24, font B 9 x 17.
GlyphSize glyphSize(bool wide, const Style& style) {
    if (wide) {
        return {24, 24};
    }
    return style.fontB ? GlyphSize{9, 17} : GlyphSize{12, 24};
}

/// Draws line and block graphics by their geometry, as the printer's font has them: a line is
/// two dots thick through the middle of the cell and runs to its edges, so it meets the line
/// in the next cell and, at line spacing 0, the one in the line below. False for any other
/// character.
bool drawGraphic(QPainter& painter, int x, int y, char32_t codePoint, GlyphSize glyph,
                 const Style& style, const QColor& ink) {
    const int w = glyph.width;
    const int h = glyph.height;
    auto fill = [&](int left, int top, int right, int bottom) {
        painter.fillRect(x + left * style.widthFactor, y + top * style.heightFactor,
                         (right - left) * style.widthFactor, (bottom - top) * style.heightFactor,
                         ink);
    };
    enum : unsigned { left = 1, right = 2, up = 4, down = 8 };
    unsigned arms = 0;
    switch (codePoint) {
    case 0x2500: // ─
        arms = left | right;
        break;
    case 0x2502: // │
        arms = up | down;
        break;
    case 0x250C: // ┌
    case 0x256D: // ╭ (a printer's 12-dot arc is a corner)
        arms = right | down;
        break;
    case 0x2510: // ┐
    case 0x256E: // ╮
        arms = left | down;
        break;
    case 0x2514: // └
    case 0x2570: // ╰
        arms = right | up;
        break;
    case 0x2518: // ┘
    case 0x256F: // ╯
        arms = left | up;
        break;
    case 0x251C: // ├
        arms = up | down | right;
        break;
    case 0x2524: // ┤
        arms = up | down | left;
        break;
    case 0x252C: // ┬
        arms = left | right | down;
        break;
    case 0x2534: // ┴
        arms = left | right | up;
        break;
    case 0x253C: // ┼
        arms = left | right | up | down;
        break;
    default:
        break;
    }
    if (arms != 0) {
        const int cx = w / 2 - 1; // the first of the line's two columns
        const int cy = h / 2 - 1; // and of its two rows
        if ((arms & left) != 0) {
            fill(0, cy, cx + 2, cy + 2);
        }
        if ((arms & right) != 0) {
            fill(cx, cy, w, cy + 2);
        }
        if ((arms & up) != 0) {
            fill(cx, 0, cx + 2, cy + 2);
        }
        if ((arms & down) != 0) {
            fill(cx, cy, cx + 2, h);
        }
        return true;
    }
    if (codePoint >= 0x2581 && codePoint <= 0x2588) { // ▁...█: lower eighths
        const int eighths = static_cast<int>(codePoint - 0x2580);
        fill(0, h - h * eighths / 8, w, h);
    } else if (codePoint >= 0x2589 && codePoint <= 0x258F) { // ▉...▏: left eighths
        const int eighths = static_cast<int>(0x2590 - codePoint);
        fill(0, 0, w * eighths / 8, h);
    } else if (codePoint == 0x2580) { // ▀
        fill(0, 0, w, h / 2);
    } else if (codePoint == 0x2590) { // ▐
        fill(w / 2, 0, w, h);
    } else if (codePoint == 0x2594) { // ▔
        fill(0, 0, w, h / 8);
    } else if (codePoint == 0x2595) { // ▕
        fill(w - w / 8, 0, w, h);
    } else {
        return false;
    }
    return true;
}

} // namespace

Character read(const std::uint8_t* data, std::size_t size, std::size_t position) {
    Character character;
    const std::uint8_t first = data[position];
    if (first < 0x80) {
        character.status = Character::Status::ok;
        character.codePoint = first;
        return character;
    }
    if (!inRange(first, 0x81, 0xFE)) {
        return character;
    }
    const std::size_t left = size - position;
    if (left < 2) {
        character.status = Character::Status::truncated;
        return character;
    }
    const std::uint8_t second = data[position + 1];
    std::size_t length = 0;
    if (inRange(second, 0x40, 0x7E) || inRange(second, 0x80, 0xFE)) {
        length = 2;
    } else if (inRange(second, 0x30, 0x39)) {
        if (left < 4) {
            character.status = Character::Status::truncated;
            return character;
        }
        if (!inRange(data[position + 2], 0x81, 0xFE) || !inRange(data[position + 3], 0x30, 0x39)) {
            return character;
        }
        length = 4;
    } else {
        return character;
    }
    bool ok = false;
    const char32_t codePoint = decodeGb18030(data + position, length, ok);
    if (!ok) {
        return character;
    }
    character.status = Character::Status::ok;
    character.length = length;
    character.codePoint = codePoint;
    character.wide = true;
    return character;
}

int cellWidth(bool wide, const Style& style) {
    return (glyphSize(wide, style).width + style.leftSpacing + style.rightSpacing) *
           style.widthFactor;
}

int cellHeight(bool wide, const Style& style) {
    return glyphSize(wide, style).height * style.heightFactor;
}

void draw(QPainter& painter, int x, int y, char32_t codePoint, bool wide, const Style& style) {
    const GlyphSize glyph = glyphSize(wide, style);
    const int width = glyph.width;
    const int height = glyph.height;
    const QColor ink = style.reverse ? Qt::white : Qt::black;
    if (style.reverse) {
        painter.fillRect(x, y, cellWidth(wide, style), cellHeight(wide, style), Qt::black);
    }
    const int glyphX = x + style.leftSpacing * style.widthFactor;
    // Line and block graphics are drawn by their geometry, other characters from the font.
    if (!drawGraphic(painter, glyphX, y, codePoint, glyph, style, ink)) {
        // Sizes and baselines that keep the face's glyphs inside the printer's cells: Chinese
        // characters fill 24 x 24, Latin letters keep their descenders within 12 x 24 (9 x 17).
        static const QFont chinese = printerFont(24);
        static const QFont latin = printerFont(22);
        static const QFont latinB = printerFont(16);
        const QFont& font = wide ? chinese : (style.fontB ? latinB : latin);
        const int baseline = wide ? 21 : (style.fontB ? 13 : 18);
        const QFontMetricsF metrics(font);
        if (codePoint == missingGlyph || !metrics.inFontUcs4(codePoint)) {
            painter.save();
            painter.setPen(annotationColour);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(glyphX + 1, y + 1, width * style.widthFactor - 3,
                             height * style.heightFactor - 3);
            painter.restore();
            return;
        }
        const QString text = QString::fromUcs4(&codePoint, 1);
        const qreal advance = metrics.horizontalAdvance(text);

        painter.save();
        painter.translate(glyphX, y);
        painter.scale(style.widthFactor, style.heightFactor);
        painter.setClipRect(0, 0, width, height); // a glyph never prints outside its cell
        // The face's Latin letters are a little wider than half a Chinese character: narrow
        // them to the cell, and centre narrower glyphs in it.
        if (advance > width) {
            painter.scale(width / advance, 1);
        } else {
            painter.translate((width - advance) / 2, 0);
        }
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QPointF(0, baseline), text);
        if (style.bold) {
            painter.drawText(QPointF(1, baseline), text); // emphasis prints each dot twice, shifted
        }
        painter.restore();
    }
    // Reverse printing takes precedence over underlining.
    if (style.underline > 0 && !style.reverse) {
        painter.fillRect(x, y + height * style.heightFactor - style.underline,
                         cellWidth(wide, style), style.underline, Qt::black);
    }
}

QFont annotationFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

} // namespace PrinterText
