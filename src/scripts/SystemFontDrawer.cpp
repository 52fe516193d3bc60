/*
 * Draws one line of text into a one-bit bitmap with system fonts or given font files. draw first
 * checks the style and text, then takes the state's mutex. Under it, the code points are split
 * into runs with one font each, and each run is shaped with HarfBuzz against the whole line. Each
 * glyph is drawn through its FontFace, and compose lays the dots side by side. State holds the
 * FreeType library, the candidates, faces loaded on first use and one reused HarfBuzz buffer, all
 * shared between calls. A font whose file fails to load is marked unusable and the choice is made
 * again.
 */
#include "SystemFontDrawer.h"

#include "FontCandidates.h"
#include "FontFace.h"
#include "PrinterError.h"
#include "TextRuns.h"
#include "Utf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace {

constexpr Phrase notUtf8{"要绘制的文字不是有效的 UTF-8", "The text to draw is not valid UTF-8"};
constexpr Phrase tooLong{"要绘制的文字过长：{0} 个字符，最多 {1} 个",
                         "The text to draw is too long: {0} characters, at most {1}"};
constexpr Phrase controlCharacter{"要绘制的文字含有控制字符 {0}",
                                  "The text to draw holds the control character {0}"};
constexpr Phrase cellHeightOutOfRange{"字符高度 {0} 点超出范围（1 到 {1}）",
                                      "A character height of {0} dots is out of range (1 to {1})"};
constexpr Phrase widthFactorOutOfRange{"宽度倍数 {0} 超出范围（1 到 {1}）",
                                       "A width factor of {0} is out of range (1 to {1})"};

/// Control characters, and the line and paragraph separators: a run is one line of text.
bool isControl(char32_t c) {
    // C0 controls, DEL and the C1 controls, plus U+2028 and U+2029.
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029;
}

std::u32string checkedText(std::string_view text, const ScriptDrawing::RunStyle& style) {
    // The style is checked first, so a bad style fails even for empty text.
    if (style.cellHeight < 1 || style.cellHeight > ScriptDrawing::maxCellHeight) {
        throw PrinterError::invalidArgument(
            Wording(cellHeightOutOfRange, {Wording::number(style.cellHeight),
                                           Wording::number(ScriptDrawing::maxCellHeight)}));
    }
    if (style.widthFactor < 1 || style.widthFactor > ScriptDrawing::maxWidthFactor) {
        throw PrinterError::invalidArgument(
            Wording(widthFactorOutOfRange, {Wording::number(style.widthFactor),
                                            Wording::number(ScriptDrawing::maxWidthFactor)}));
    }
    // Counted before decoding: every byte but a continuation byte starts a character.
    const auto characters = std::count_if(text.begin(), text.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    });
    // Worked: "é" is the two bytes 0xC3 0xA9; only 0xC3 is counted, so it is one character.
    if (characters > ScriptDrawing::maxRunCharacters) {
        throw PrinterError::invalidArgument(
            Wording(tooLong, {Wording::number(characters),
                              Wording::number(ScriptDrawing::maxRunCharacters)}));
    }
    std::optional<std::u32string> decoded = Utf8::decode(text);
    if (!decoded) {
        throw PrinterError::encodingFailed(Wording(notUtf8));
    }
    // Any control character rejects the whole line, named in the error.
    const auto control = std::find_if(decoded->begin(), decoded->end(), isControl);
    if (control != decoded->end()) {
        throw PrinterError::invalidArgument(Wording(controlCharacter, {codePointName(*control)}));
    }
    return std::move(*decoded);
}

/// The dots of the line at one dot a column, turned into the printer's bitmap with each
/// column repeated `widthFactor` times.
ScriptDrawing::Bitmap compose(const std::vector<GlyphInk>& glyphs, long penEnd,
                              const ScriptDrawing::RunStyle& style) {
    // The span runs from the pen origin to at least the pen end rounded up to whole dots, widened
    // to any ink that overhangs either side. Worked: a pen end of 1000 gives 16 dots, and a glyph
    // at x -1 makes left -1.
    int left = 0;
    int right = static_cast<int>((penEnd + 63) / 64);
    for (const GlyphInk& glyph : glyphs) {
        if (glyph.width > 0) {
            left = std::min(left, glyph.x);
            right = std::max(right, glyph.x + glyph.width);
        }
    }
    // Columns are capped so that, once each is repeated widthFactor times, the width stays within
    // maxWidth.
    const int columns = std::min(right - left, ScriptDrawing::maxWidth / style.widthFactor);
    ScriptDrawing::Bitmap bitmap;
    bitmap.width = columns * style.widthFactor;
    bitmap.height = style.cellHeight;
    // Rows are packed one bit a dot, most significant bit first, and padded to whole bytes: 20
    // dots take 3 bytes.
    const auto rowBytes = static_cast<std::size_t>((bitmap.width + 7) / 8);
    bitmap.bits.assign(rowBytes * static_cast<std::size_t>(bitmap.height), 0);
    for (const GlyphInk& glyph : glyphs) {
        for (int row = 0; row < glyph.height; ++row) {
            const int y = glyph.y + row;
            // Ink rows above or below the cell are clipped.
            if (y < 0 || y >= bitmap.height) {
                continue;
            }
            for (int column = 0; column < glyph.width; ++column) {
                // Shifting by left puts the leftmost ink in column 0, so x is never negative.
                const int x = glyph.x + column - left;
                if (x >= columns ||
                    glyph.dots[static_cast<std::size_t>(row * glyph.width + column)] == 0) {
                    continue;
                }
                // Worked: with widthFactor 2, x 3 sets dots 6 and 7, which are bits 0x02 and 0x01
                // of the row's first byte.
                for (int copy = 0; copy < style.widthFactor; ++copy) {
                    const int dot = x * style.widthFactor + copy;
                    bitmap.bits[static_cast<std::size_t>(y) * rowBytes +
                                static_cast<std::size_t>(dot / 8)] |=
                        static_cast<std::uint8_t>(0x80u >> (dot % 8));
                }
            }
        }
    }
    return bitmap;
}

} // namespace

struct SystemFontDrawer::State {
    explicit State(FontCandidates fonts) : candidates(std::move(fonts)) {
        // With a null library, face loads nothing and marks every font it is asked for as
        // unusable.
        FT_Init_FreeType(&library);
        buffer = hb_buffer_create();
    }
    ~State() {
        hb_buffer_destroy(buffer);
        // Faces are cleared before the library is released, since each FT_Face belongs to that
        // library.
        faces.clear();
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    /// The font's face, loaded on first use; a font whose file does not load is never offered
    /// again.
    FontFace* face(int font) {
        auto found = faces.find(font);
        if (found == faces.end()) {
            const FontCandidates::Font& where = candidates.font(font);
            std::unique_ptr<FontFace> loaded =
                library != nullptr ? FontFace::load(library, where.file, where.index) : nullptr;
            if (!loaded) {
                // This also clears the candidates' cache, so the next choose skips this font.
                candidates.setUnusable(font);
                return nullptr;
            }
            found = faces.emplace(font, std::move(loaded)).first;
        }
        return found->second.get();
    }

    int bestFont(char32_t c) {
        // Each failed load marks one more font unusable, so the loop ends when a font loads or
        // choose returns -1.
        for (;;) {
            const int font = candidates.choose(c);
            if (font < 0 || face(font) != nullptr) {
                return font;
            }
        }
    }

    std::mutex mutex;
    FT_Library library = nullptr;
    FontCandidates candidates;
    std::map<int, std::unique_ptr<FontFace>> faces;
    hb_buffer_t* buffer = nullptr;
};

SystemFontDrawer::SystemFontDrawer()
    : state_(std::make_unique<State>(FontCandidates::fromSystem())) {}

SystemFontDrawer::SystemFontDrawer(const std::vector<std::string>& fontFiles)
    : state_(std::make_unique<State>(FontCandidates::fromFiles(fontFiles))) {}

SystemFontDrawer::~SystemFontDrawer() = default;

ScriptDrawing::Bitmap SystemFontDrawer::draw(std::string_view text,
                                             const ScriptDrawing::RunStyle& style) {
    const std::u32string codePoints = checkedText(text, style);
    State& state = *state_;
    // One lock covers shaping and drawing, since the buffer, the faces and the FreeType library
    // are shared by every call.
    const std::lock_guard lock(state.mutex);
    // splitIntoRuns asks for the best font of each character and whether a given font covers one.
    const FontChoice choice{
        [&state](char32_t c) { return state.bestFont(c); },
        [&state](int font, char32_t c) { return state.candidates.covers(font, c); }};
    const LineRuns line = splitIntoRuns(codePoints, choice);

    // Glyphs that start past the widest bitmap are not drawn, only counted in.
    const long drawnWidth = 64L * (ScriptDrawing::maxWidth / style.widthFactor);
    std::vector<GlyphInk> glyphs;
    long pen = 0;
    for (const TextRun& run : line.runs) {
        FontFace& face = *state.face(run.font);
        // Runs before shaping, so the HarfBuzz scale and the baseline match this cell height.
        face.fitCell(style.cellHeight);
        hb_buffer_t* buffer = state.buffer;
        hb_buffer_clear_contents(buffer);
        // The whole line as context, so letters join across the ends of a run.
        hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(codePoints.data()),
                            static_cast<int>(codePoints.size()), static_cast<unsigned>(run.start),
                            static_cast<int>(run.length));
        hb_buffer_set_direction(buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, run.script);
        // Fills in what the direction and script leave unset, such as the language.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face.shapingFont(), buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned i = 0; i < count && pen <= drawnWidth; ++i) {
            // Only the horizontal pen moves along the line; y_offset is relative to the baseline.
            GlyphInk ink = face.draw(infos[i].codepoint, pen + positions[i].x_offset,
                                     positions[i].y_offset, style.emphasis);
            // Turns rows below the baseline into rows below the top of the cell, which is what
            // compose clips against.
            ink.y += face.baseline();
            // Glyphs without ink, such as spaces, only advance the pen.
            if (ink.width > 0) {
                glyphs.push_back(std::move(ink));
            }
            pen += positions[i].x_advance;
        }
    }
    ScriptDrawing::Bitmap bitmap = compose(glyphs, pen, style);
    // The bitmap is still laid out left to right; the line's direction is passed on beside it.
    bitmap.rightToLeft = line.rightToLeft;
    return bitmap;
}
