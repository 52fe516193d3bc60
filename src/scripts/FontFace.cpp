/*
 * Loads one FreeType face with a HarfBuzz font over it, and sizes both so the font's ascent plus
 * descent fills the cell height. It then turns single glyphs into black and white dots. Outline
 * faces are rendered by FreeType and thresholded at half coverage. Faces with only bitmap strikes
 * use the strike nearest the cell, scaled and thresholded by inkFromStrike. fitCell must run
 * before drawing and shaping, since it sets the size, scale and baseline.
 */
#include "FontFace.h"

#include "StrikeInk.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <cstdlib>

namespace {

/// A dot is black when the glyph covers at least half of it.
constexpr unsigned char inkThreshold = 128;

/// Splits a position in 1/64 dots into whole dots (rounded down) and the 1/64s left over.
std::pair<long, long> wholeAndFraction(long position) {
    // Rounds toward negative infinity so the fraction is always 0...63: -1 gives whole -1 and
    // fraction 63, and 130 gives 2 and 2.
    const long whole = position >= 0 ? position / 64 : -((-position + 63) / 64);
    return {whole, position - whole * 64};
}

} // namespace

std::unique_ptr<FontFace> FontFace::load(FT_Library library, const std::string& file, int index) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) != 0) {
        return nullptr;
    }
    // A face with neither font units nor bitmap strikes has no size to fit a cell to.
    if (face->units_per_EM == 0 && face->num_fixed_sizes == 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    hb_face_t* shapingFace = hb_ft_face_create_referenced(face);
    hb_font_t* shapingFont = hb_font_create(shapingFace);
    // hb_font_create keeps its own reference to the face, so this drops only the local one.
    hb_face_destroy(shapingFace);
    return std::unique_ptr<FontFace>(new FontFace(face, shapingFont));
}

FontFace::FontFace(FT_Face face, hb_font_t* shapingFont)
    : face_(face), shapingFont_(shapingFont),
      outline_(FT_IS_SCALABLE(face) && !FT_HAS_COLOR(face)) {}

FontFace::~FontFace() {
    hb_font_destroy(shapingFont_);
    FT_Done_Face(face_);
}

void FontFace::fitCell(int cellHeight) {
    if (cellHeight == cellHeight_) {
        return;
    }
    cellHeight_ = cellHeight;
    // The font's ascent, descent and em: in font units from outlines, in the pixels of the
    // chosen strike from a font that has only bitmaps.
    double ascent = face_->ascender;
    double descent = -face_->descender;
    double em = face_->units_per_EM;
    if (!outline_ && face_->num_fixed_sizes > 0) {
        FT_Select_Size(face_, strikeFor(cellHeight));
        ascent = static_cast<double>(face_->size->metrics.ascender);
        descent = -static_cast<double>(face_->size->metrics.descender);
        em = 64.0 * face_->size->metrics.y_ppem;
    }
    // Fallbacks for faces with broken metrics: a zero em becomes 1000 units, and a missing ascent
    // or descent becomes an 80/20 split of the em.
    if (em <= 0) {
        em = 1000;
    }
    if (ascent <= 0 || descent < 0) {
        ascent = em * 4 / 5;
        descent = em / 5;
    }
    // Worked: ascent 800, descent 200, em 1000 and a 24-dot cell give a pixel size of 64*24 = 1536
    // (24 dots) and a baseline of round(19.2) = 19.
    pixelSize_ = std::lround(64.0 * cellHeight * em / (ascent + descent));
    baseline_ = static_cast<int>(std::lround(cellHeight * ascent / (ascent + descent)));
    const int scale = static_cast<int>(pixelSize_);
    hb_font_set_scale(shapingFont_, scale, scale);
    if (outline_) {
        // At 72 dpi a point is one dot, so a char size in 1/64 points equals pixelSize_ in 1/64
        // dots.
        FT_Set_Char_Size(face_, 0, pixelSize_, 72, 72);
    }
}

int FontFace::strikeFor(int cellHeight) const {
    // The smallest strike at least as tall as the cell, else the tallest: shrinking keeps
    // detail that growing would not have.
    int best = 0;
    // Worked: with strikes 109 and 136 tall, a 24-dot cell keeps 109 (the smaller one that fits),
    // a 120-dot cell picks 136, and a 200-dot cell also picks 136, the tallest.
    for (int i = 1; i < face_->num_fixed_sizes; ++i) {
        const int height = face_->available_sizes[i].height;
        const int bestHeight = face_->available_sizes[best].height;
        const bool bestFits = bestHeight >= cellHeight;
        if (height >= cellHeight ? (!bestFits || height < bestHeight)
                                 : (!bestFits && height > bestHeight)) {
            best = i;
        }
    }
    return best;
}

GlyphInk FontFace::draw(unsigned glyph, long originX, long originY, bool emphasis) {
    return outline_ ? drawOutline(glyph, originX, originY, emphasis)
                    : drawFromStrike(glyph, originX, originY, emphasis);
}

GlyphInk FontFace::drawOutline(unsigned glyph, long originX, long originY, bool emphasis) {
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return {};
    }
    FT_Outline& outline = face_->glyph->outline;
    if (emphasis) {
        // About a dot and a half wider at the normal cell, as a printer's double strike.
        FT_Outline_EmboldenXY(&outline, cellHeight_ * 64 / 16, 0);
    }
    const auto [wholeX, fractionX] = wholeAndFraction(originX);
    const auto [wholeY, fractionY] = wholeAndFraction(originY);
    // Only the sub-dot fraction moves the outline, so the rendered shape reflects the pen's
    // fractional position; the whole dots are added to the bitmap's place below.
    FT_Outline_Translate(&outline, fractionX, fractionY);
    if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        return {};
    }
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    GlyphInk ink;
    ink.x = static_cast<int>(wholeX) + face_->glyph->bitmap_left;
    // FreeType's y grows upward, and bitmap_top is the top row's height above the origin, so both
    // are negated to get dots below the baseline.
    ink.y = -static_cast<int>(wholeY) - face_->glyph->bitmap_top;
    ink.width = static_cast<int>(bitmap.width);
    ink.height = static_cast<int>(bitmap.rows);
    ink.dots.resize(static_cast<std::size_t>(ink.width) * static_cast<std::size_t>(ink.height));
    for (int row = 0; row < ink.height; ++row) {
        const unsigned char* grey = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
        for (int column = 0; column < ink.width; ++column) {
            ink.dots[static_cast<std::size_t>(row * ink.width + column)] =
                grey[column] >= inkThreshold ? 1 : 0;
        }
    }
    return ink;
}

GlyphInk FontFace::drawFromStrike(unsigned glyph, long originX, long originY, bool emphasis) {
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0 ||
        face_->glyph->format != FT_GLYPH_FORMAT_BITMAP || face_->size->metrics.y_ppem == 0) {
        return {};
    }
    // Worked: a 24-dot size (1536) drawn from a strike with y_ppem 109 gives a scale of 24/109,
    // about 0.22.
    const double scale =
        static_cast<double>(pixelSize_) / 64.0 / static_cast<double>(face_->size->metrics.y_ppem);
    GlyphInk ink = inkFromStrike(face_->glyph->bitmap, face_->glyph->bitmap_left,
                                 face_->glyph->bitmap_top, scale);
    if (emphasis && ink.width > 0) {
        // A second strike one dot to the right, as the printer does it.
        for (int row = 0; row < ink.height; ++row) {
            // Walks right to left so each dot ORs in its left neighbour's original value rather
            // than one already spread.
            for (int column = ink.width - 1; column > 0; --column) {
                const auto at = static_cast<std::size_t>(row * ink.width + column);
                ink.dots[at] = ink.dots[at] | ink.dots[at - 1];
            }
        }
    }
    // Strike glyphs are placed to the nearest whole dot; the sub-dot fraction is dropped.
    ink.x += static_cast<int>(std::lround(static_cast<double>(originX) / 64.0));
    ink.y -= static_cast<int>(std::lround(static_cast<double>(originY) / 64.0));
    return ink;
}
