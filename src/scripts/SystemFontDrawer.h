#pragma once

#include "ScriptDrawing.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// Draws text the printer's font cannot show with the fonts installed on this system:
/// fontconfig offers the fonts (another font for each character the first lacks), fribidi puts
/// mixed directions in order, HarfBuzz shapes each run in its script and direction, FreeType
/// draws the glyphs so the font's ascent and descent fill the cell, thresholded to black and
/// white. Emphasis draws bolder; the width factor widens every dot, as the printer does.
/// Calls from several threads take turns.
class SystemFontDrawer final : public ScriptDrawing::Drawer {
public:
    /// With the fonts fontconfig offers for sans-serif text, outline fonts before colour ones.
    SystemFontDrawer();
    /// With only the fonts in these files, in this order.
    explicit SystemFontDrawer(const std::vector<std::string>& fontFiles);
    ~SystemFontDrawer() override;
    SystemFontDrawer(const SystemFontDrawer&) = delete;
    SystemFontDrawer& operator=(const SystemFontDrawer&) = delete;

    ScriptDrawing::Bitmap draw(std::string_view text,
                               const ScriptDrawing::RunStyle& style) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};
