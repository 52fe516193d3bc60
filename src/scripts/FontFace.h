#pragma once

#include "GlyphInk.h"

#include <memory>
#include <string>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_font_t hb_font_t;

/// One font loaded for drawing: HarfBuzz shapes with it, FreeType draws its glyphs, both at a
/// size that makes the font's ascent and descent fill the printer's character cell.
class FontFace {
public:
    /// The face, or nullptr when the file does not load.
    static std::unique_ptr<FontFace> load(FT_Library library, const std::string& file, int index);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    /// Sizes the face for a cell this many dots tall.
    void fitCell(int cellHeight);
    /// The baseline, in dots from the top of the cell.
    int baseline() const { return baseline_; }
    /// For shaping: positions come out in 1/64 dots.
    hb_font_t* shapingFont() const { return shapingFont_; }
    /// The glyph with its origin at (originX, originY) in 1/64 dots, y up; thresholded to black
    /// and white. Emphasis draws it bolder.
    GlyphInk draw(unsigned glyph, long originX, long originY, bool emphasis);

private:
    FontFace(FT_Face face, hb_font_t* shapingFont);
    GlyphInk drawOutline(unsigned glyph, long originX, long originY, bool emphasis);
    GlyphInk drawFromStrike(unsigned glyph, long originX, long originY, bool emphasis);
    /// The bitmap size of a font without outlines to draw a cell this tall from.
    int strikeFor(int cellHeight) const;

    FT_Face face_;
    hb_font_t* shapingFont_;
    bool outline_;
    int cellHeight_ = 0;
    /// The size in 1/64 dots a font unit is drawn at (the em).
    long pixelSize_ = 0;
    int baseline_ = 0;
};
