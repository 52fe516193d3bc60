#include "TextRuns.h"

#include "PrinterError.h"

#include <fribidi.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr Phrase noFontShows{"没有已安装的字体能显示字符 {0}",
                             "No installed font can show the character {0}"};

/// Characters that take the font before them when it has them, rather than choosing their own:
/// they belong to no script of their own, or attach to the character before.
bool followsNeighbour(char32_t c) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    const hb_script_t script = hb_unicode_script(unicode, c);
    if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED) {
        return true;
    }
    switch (hb_unicode_general_category(unicode, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        return true;
    default:
        return false;
    }
}

std::vector<int> fontsOf(std::u32string_view text, const FontChoice& choice) {
    std::vector<int> fonts(text.size(), -1);
    int current = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (isDefaultIgnorable(c) ||
            (current >= 0 && followsNeighbour(c) && choice.covers(current, c))) {
            fonts[i] = current;
            continue;
        }
        current = choice.best(c);
        if (current < 0) {
            throw PrinterError::encodingFailed(Wording(noFontShows, {codePointName(c)}));
        }
        fonts[i] = current;
    }
    // Ignorable characters at the start go with the first font chosen after them.
    const auto first = std::find_if(fonts.begin(), fonts.end(), [](int f) { return f >= 0; });
    std::fill(fonts.begin(), first, first == fonts.end() ? -1 : *first);
    return fonts;
}

/// The script of each character; characters of no script of their own (spaces, digits, marks)
/// take the script before them, or at the start the first one after.
std::vector<hb_script_t> scriptsOf(std::u32string_view text) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(text.size(), HB_SCRIPT_COMMON);
    hb_script_t current = HB_SCRIPT_INVALID;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const hb_script_t script = hb_unicode_script(unicode, text[i]);
        if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED &&
            script != HB_SCRIPT_UNKNOWN) {
            current = script;
        }
        scripts[i] = current;
    }
    const auto first = std::find_if(scripts.begin(), scripts.end(),
                                    [](hb_script_t s) { return s != HB_SCRIPT_INVALID; });
    std::fill(scripts.begin(), first, first == scripts.end() ? HB_SCRIPT_COMMON : *first);
    return scripts;
}

/// The embedding level of each character, and the line's direction.
std::vector<FriBidiLevel> levelsOf(std::u32string_view text, bool& rightToLeft) {
    const auto length = static_cast<FriBidiStrIndex>(text.size());
    const std::vector<FriBidiChar> characters(text.begin(), text.end());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size(), 0);
    fribidi_get_bidi_types(characters.data(), length, types.data());
    fribidi_get_bracket_types(characters.data(), length, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                            levels.data()) == 0) {
        // Out of memory in fribidi: everything left to right.
        std::fill(levels.begin(), levels.end(), 0);
        direction = FRIBIDI_PAR_LTR;
    }
    rightToLeft = FRIBIDI_IS_RTL(direction);
    return levels;
}

/// Rule L2 of the bidirectional algorithm on whole runs: from the highest level down to the
/// lowest odd one, every sequence of runs at that level or above is reversed.
void reorderVisually(std::vector<TextRun>& runs, const std::vector<FriBidiLevel>& runLevels) {
    if (runs.empty()) {
        return;
    }
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    const FriBidiLevel highest = *std::max_element(runLevels.begin(), runLevels.end());
    FriBidiLevel lowestOdd = highest + 1;
    for (const FriBidiLevel level : runLevels) {
        if (level % 2 == 1 && level < lowestOdd) {
            lowestOdd = level;
        }
    }
    for (int level = highest; level >= lowestOdd; --level) {
        for (std::size_t i = 0; i < order.size();) {
            if (runLevels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < order.size() && runLevels[order[end]] >= level) {
                ++end;
            }
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        }
    }
    std::vector<TextRun> visual;
    visual.reserve(runs.size());
    for (const std::size_t i : order) {
        visual.push_back(runs[i]);
    }
    runs = std::move(visual);
}

} // namespace

LineRuns splitIntoRuns(std::u32string_view text, const FontChoice& choice) {
    LineRuns line;
    if (text.empty()) {
        return line;
    }
    const std::vector<int> fonts = fontsOf(text, choice);
    if (fonts.front() < 0) {
        return line; // nothing but characters the shaper hides
    }
    const std::vector<hb_script_t> scripts = scriptsOf(text);
    const std::vector<FriBidiLevel> levels = levelsOf(text, line.rightToLeft);
    std::vector<FriBidiLevel> runLevels;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 0 || fonts[i] != fonts[i - 1] || scripts[i] != scripts[i - 1] ||
            levels[i] != levels[i - 1]) {
            line.runs.push_back({i, 0, fonts[i], levels[i] % 2 == 1, scripts[i]});
            runLevels.push_back(levels[i]);
        }
        ++line.runs.back().length;
    }
    reorderVisually(line.runs, runLevels);
    return line;
}

bool isDefaultIgnorable(char32_t c) {
    // Default_Ignorable_Code_Point from Unicode's DerivedCoreProperties.
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
           (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

std::string codePointName(char32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}
