#pragma once

#include <hb.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// A stretch of a line shaped as one: one font, one direction, one script.
struct TextRun {
    std::size_t start = 0;
    std::size_t length = 0;
    int font = -1;
    bool rightToLeft = false;
    hb_script_t script = HB_SCRIPT_COMMON;
};

/// A line cut into runs, the runs in the order they are drawn from left to right.
struct LineRuns {
    std::vector<TextRun> runs;
    /// The line's own direction, from its first strong character.
    bool rightToLeft = false;
};

/// Which font draws a character: `best` gives the preferred usable font that has it (-1 for
/// none), `covers` whether a font has it. Spaces, digits, punctuation and combining marks stay
/// in the font before them when it has them, so a word is not cut between fonts.
struct FontChoice {
    std::function<int(char32_t)> best;
    std::function<bool(int, char32_t)> covers;
};

/// Cuts a line (no control characters) into runs by font, by direction (the Unicode
/// bidirectional algorithm through fribidi, the line's direction from its first strong
/// character) and by script, and puts the runs in visual order. Throws PrinterError
/// (encodingFailed) naming the first character no font has.
LineRuns splitIntoRuns(std::u32string_view text, const FontChoice& choice);

/// Whether the character is one a font need not have (joiners, variation selectors, direction
/// marks): it goes with the font around it, and the shaper hides it.
bool isDefaultIgnorable(char32_t c);

/// "U+0645": how a character is named in messages.
std::string codePointName(char32_t c);
