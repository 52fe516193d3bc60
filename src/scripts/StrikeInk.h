#pragma once

#include "GlyphInk.h"

struct FT_Bitmap_;

/// A glyph from a font that has only bitmaps (colour emoji are 109 or 136 dots tall), scaled to
/// the drawing size and made black and white: what is dark stays black, and the outline of the
/// shape is drawn, so a light face with dark eyes reads as a face rather than a blot or nothing.
/// `scale` shrinks (or grows) the bitmap; `left` and `top` place it as FreeType does, before
/// scaling.
GlyphInk inkFromStrike(const FT_Bitmap_& bitmap, int left, int top, double scale);
