/*
 * Builds an ordered list of fonts, either from fontconfig's sort for sans-serif or from given
 * files, and answers which one should draw a character. Each font carries its file, face index,
 * outline flag and fontconfig character set. fonts_, coverage_ and unusable_ are parallel vectors
 * with one entry per font, filled only through add. choose caches its answer per character in
 * chosen_, and setUnusable clears that cache so later answers skip the marked font. The character
 * sets are owned copies, destroyed with the object.
 */
#include "FontCandidates.h"

#include <fontconfig/fontconfig.h>

#include <utility>

namespace {

/// Whether a font from fontconfig is drawn from outlines.
bool isOutline(FcPattern* font) {
    // A property the pattern lacks keeps these defaults, so a font with no scalable flag counts as
    // not drawn from outlines.
    FcBool scalable = FcFalse;
    FcBool colour = FcFalse;
    FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
    FcPatternGetBool(font, FC_COLOR, 0, &colour);
    return scalable == FcTrue && colour == FcFalse;
}

} // namespace

FontCandidates FontCandidates::fromSystem() {
    FontCandidates candidates;
    // Without fontconfig the list stays empty, and choose then returns -1 for every character.
    if (FcInit() == FcFalse) {
        return candidates;
    }
    FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result = FcResultNoMatch;
    // Not trimmed: a font that adds no coverage may still be the first outline for a character
    // that an earlier colour font also has.
    FcFontSet* sorted = FcFontSort(nullptr, wanted, FcFalse, nullptr, &result);
    FcPatternDestroy(wanted);
    for (int i = 0; sorted != nullptr && i < sorted->nfont; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcChar8* file = nullptr;
        int index = 0;
        FcCharSet* coverage = nullptr;
        // Fonts without a file or a character set are skipped; a missing face index leaves 0.
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &coverage) != FcResultMatch) {
            continue;
        }
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // The set is copied because sorted, which owns the original, is destroyed below.
        candidates.add({reinterpret_cast<const char*>(file), index, isOutline(font)},
                       FcCharSetCopy(coverage));
    }
    if (sorted != nullptr) {
        FcFontSetDestroy(sorted);
    }
    return candidates;
}

FontCandidates FontCandidates::fromFiles(const std::vector<std::string>& files) {
    FontCandidates candidates;
    for (const std::string& file : files) {
        // Starts at 1 so the first face is queried; FcFreeTypeQuery then sets it to the file's
        // face count, so the later faces of a collection are visited too.
        int faces = 1;
        for (int index = 0; index < faces; ++index) {
            FcPattern* font = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()),
                                              static_cast<unsigned>(index), nullptr, &faces);
            if (font == nullptr) {
                break;
            }
            FcCharSet* coverage = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &coverage) == FcResultMatch) {
                candidates.add({file, index, isOutline(font)}, FcCharSetCopy(coverage));
            }
            FcPatternDestroy(font);
        }
    }
    return candidates;
}

// The moved-from object is left with an empty coverage list, so its destructor frees none of the
// sets now held here.
FontCandidates::FontCandidates(FontCandidates&& other) noexcept
    : fonts_(std::move(other.fonts_)), coverage_(std::exchange(other.coverage_, {})),
      unusable_(std::move(other.unusable_)), chosen_(std::move(other.chosen_)) {}

// Swapping hands this object's old character sets to other, whose destructor frees them.
FontCandidates& FontCandidates::operator=(FontCandidates&& other) noexcept {
    std::swap(fonts_, other.fonts_);
    std::swap(coverage_, other.coverage_);
    std::swap(unusable_, other.unusable_);
    std::swap(chosen_, other.chosen_);
    return *this;
}

FontCandidates::~FontCandidates() {
    for (FcCharSet* coverage : coverage_) {
        FcCharSetDestroy(coverage);
    }
}

void FontCandidates::add(Font font, FcCharSet* coverage) {
    fonts_.push_back(std::move(font));
    coverage_.push_back(coverage);
    unusable_.push_back(false);
}

bool FontCandidates::covers(int font, char32_t c) const {
    const auto at = static_cast<std::size_t>(font);
    return !unusable_[at] && FcCharSetHasChar(coverage_[at], c) == FcTrue;
}

int FontCandidates::choose(char32_t c) {
    if (const auto known = chosen_.find(c); known != chosen_.end()) {
        return known->second;
    }
    int best = -1;
    for (int i = 0; i < static_cast<int>(fonts_.size()); ++i) {
        // The first covering font wins unless it is a bitmap font, in which case the search goes
        // on for an outline one. The first outline found ends it. For example, with fonts [colour
        // emoji, outline] both covering c, the answer is 1; with only the emoji covering it, 0.
        if (covers(i, c) && (best < 0 || (fonts_[static_cast<std::size_t>(i)].outline &&
                                          !fonts_[static_cast<std::size_t>(best)].outline))) {
            best = i;
            if (fonts_[static_cast<std::size_t>(i)].outline) {
                break;
            }
        }
    }
    // A -1 answer is cached as well, until setUnusable clears the cache.
    chosen_.emplace(c, best);
    return best;
}

void FontCandidates::setUnusable(int index) {
    unusable_[static_cast<std::size_t>(index)] = true;
    chosen_.clear();
}
