#include "ScriptDrawing.h"

#include "DataUtils.h"
#include "PrinterError.h"
#include "Utf8.h"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <string>

namespace {

constexpr char32_t planeSize = 0x10000;
constexpr char32_t privateUseFirst = 0xE000;
constexpr char32_t privateUseLast = 0xF8FF;

/// The length of the GB 18030 character starting at `bytes[pos]`: a lead byte below 0x80 is
/// one byte, a lead byte followed by a digit starts four, anything else is two.
std::size_t gb18030Length(const Bytes& bytes, std::size_t pos) {
    if (bytes[pos] < 0x80) {
        return 1;
    }
    return pos + 1 < bytes.size() && bytes[pos + 1] >= 0x30 && bytes[pos + 1] <= 0x39 ? 4 : 2;
}

/// Marks in `shown` the characters from `first` up to `last` that take one or two bytes,
/// converting them as one text. A block the converter refuses is done a character at a time,
/// so one refused character does not hide the others.
void markShortCharacters(char32_t first, char32_t last, std::bitset<planeSize>& shown) {
    std::u32string block;
    for (char32_t c = first; c <= last; ++c) {
        block.push_back(c);
    }
    try {
        const Bytes bytes = DataUtils::bytes(Utf8::encode(block));
        std::size_t pos = 0;
        for (const char32_t c : block) {
            const std::size_t length = gb18030Length(bytes, pos);
            shown[c] = length <= 2;
            pos += length;
        }
    } catch (const PrinterError&) {
        for (const char32_t c : block) {
            try {
                shown[c] = DataUtils::bytes(Utf8::encode(std::u32string(1, c))).size() <= 2;
            } catch (const PrinterError&) {
                shown[c] = false;
            }
        }
    }
}

/// Every character of the first plane past ASCII the printer's font shows; no character past
/// the plane does, since GB 18030 gives all of them four bytes.
std::bitset<planeSize> shownByPrinterFont() {
    std::bitset<planeSize> shown;
    constexpr char32_t blockSize = 4096;
    for (char32_t first = 0x80; first < planeSize; first += blockSize) {
        // The surrogates, which are no characters, come out as U+FFFD: four bytes, not shown.
        markShortCharacters(first, std::min<char32_t>(first + blockSize, planeSize) - 1, shown);
    }
    for (char32_t c = privateUseFirst; c <= privateUseLast; ++c) {
        shown[c] = false;
    }
    return shown;
}

} // namespace

bool ScriptDrawing::printerFontShows(char32_t c) {
    // ASCII is settled without the table, so a document of plain ASCII never builds it.
    if (c < 0x80) {
        return c >= 0x20 && c < 0x7F;
    }
    static const std::bitset<planeSize> shown = shownByPrinterFont();
    return c < planeSize && shown[c];
}
