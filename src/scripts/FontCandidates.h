#pragma once

#include <string>
#include <unordered_map>
#include <vector>

struct _FcCharSet;

/// The fonts a run may be drawn with, in order of preference, and which of them shows a
/// character. Outline fonts come before fonts that are only bitmaps (colour emoji): a printer
/// prints black dots, and an outline draws cleanly at any size.
class FontCandidates {
public:
    struct Font {
        std::string file;
        int index = 0;
        /// Scalable and not in colour: drawn from its outlines.
        bool outline = true;
    };

    /// The fonts fontconfig offers for sans-serif text, best first.
    static FontCandidates fromSystem();
    /// Only the fonts in these files (every face of a collection), in this order.
    static FontCandidates fromFiles(const std::vector<std::string>& files);

    FontCandidates(FontCandidates&& other) noexcept;
    FontCandidates& operator=(FontCandidates&& other) noexcept;
    FontCandidates(const FontCandidates&) = delete;
    FontCandidates& operator=(const FontCandidates&) = delete;
    ~FontCandidates();

    /// The best usable font that has a glyph for the character, or -1 when none has.
    int choose(char32_t c);
    bool covers(int font, char32_t c) const;
    const Font& font(int index) const { return fonts_[static_cast<std::size_t>(index)]; }
    /// Never offers the font again (its file would not load).
    void setUnusable(int index);

private:
    FontCandidates() = default;
    void add(Font font, _FcCharSet* coverage);

    std::vector<Font> fonts_;
    std::vector<_FcCharSet*> coverage_;
    std::vector<bool> unusable_;
    std::unordered_map<char32_t, int> chosen_;
};
