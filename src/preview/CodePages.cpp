/*
 * Holds, for each ESC t table the preview has, the character each byte 80...FF stands for, built
 * once on first use: page 1 from a fixed table, the others by asking glibc's iconv to convert each
 * byte to UTF-32. known and character both search the ten pages by number, and a 0 in a table
 * means the byte has no character there.
 */
#include "CodePages.h"

#include "IconvDescriptor.h"

#include <array>

namespace CodePages {
namespace {

using Table = std::array<char32_t, 128>;

/// Page 1: block and line graphics at 80...9F, half-width katakana at A1...DF. Its graphics
/// at E0...FF differ between printers, so the preview does not claim them.
Table katakana() {
    static constexpr char32_t graphics[32] = {
        0x2581, 0x2582, 0x2583, 0x2584, 0x2585, 0x2586, 0x2587, 0x2588, // ▁▂▃▄▅▆▇█
        0x258F, 0x258E, 0x258D, 0x258C, 0x258B, 0x258A, 0x2589, 0x253C, // ▏▎▍▌▋▊▉┼
        0x2534, 0x252C, 0x2524, 0x251C, 0x2594, 0x2500, 0x2502, 0x2595, // ┴┬┤├▔─│▕
        0x250C, 0x2510, 0x2514, 0x2518, 0x256D, 0x256E, 0x2570, 0x256F, // ┌┐└┘╭╮╰╯
    };
    // The index is byte - 0x80; entries not filled stay 0, meaning no character, which covers
    // E0...FF here.
    Table table{};
    for (int i = 0; i < 32; ++i) {
        table[static_cast<std::size_t>(i)] = graphics[i];
    }
    // Index 0x20 is byte A0, which becomes a space.
    table[0x20] = U' ';
    for (int byte = 0xA1; byte <= 0xDF; ++byte) {
        // Example: byte A1 maps to U+FF61 and byte DF to U+FF9F.
        table[static_cast<std::size_t>(byte - 0x80)] = static_cast<char32_t>(0xFF61 + byte - 0xA1);
    }
    return table;
}

/// A table glibc's converter knows by `name`; bytes it cannot convert stay 0.
Table converted(const char* name) {
    // When glibc lacks the table, every entry stays 0 and the page draws only missing glyphs above
    // 7F.
    Table table{};
    const IconvDescriptor converter("UTF-32LE", name);
    if (!converter.valid()) {
        return table;
    }
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char input = static_cast<char>(byte);
        unsigned char output[4] = {};
        char* in = &input;
        std::size_t inLeft = 1;
        char* out = reinterpret_cast<char*>(output);
        std::size_t outLeft = sizeof output;
        // Resets the converter's shift state before each byte, so no earlier byte affects how the
        // next one converts.
        iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
        // Only a conversion that fills all four output bytes, one UTF-32 unit, is kept; the bytes
        // are put together little-endian, so 34 12 00 00 gives U+1234.
        if (iconv(converter.get(), &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
            outLeft == 0) {
            table[static_cast<std::size_t>(byte - 0x80)] =
                static_cast<char32_t>(output[0]) | static_cast<char32_t>(output[1]) << 8 |
                static_cast<char32_t>(output[2]) << 16 | static_cast<char32_t>(output[3]) << 24;
        }
    }
    return table;
}

struct Page {
    int number;
    Table table;
};

const std::array<Page, 10>& pages() {
    // Built once, on first use (thread-safe), from glibc's tables where it has them.
    static const std::array<Page, 10> all = {
        Page{0, converted("IBM437")},  Page{1, katakana()},           Page{2, converted("IBM850")},
        Page{3, converted("IBM860")},  Page{4, converted("IBM863")},  Page{5, converted("IBM865")},
        Page{16, converted("CP1252")}, Page{17, converted("IBM866")}, Page{18, converted("IBM852")},
        Page{19, converted("IBM858")},
    };
    return all;
}

} // namespace

bool known(int page) {
    for (const Page& entry : pages()) {
        if (entry.number == page) {
            return true;
        }
    }
    return false;
}

char32_t character(int page, std::uint8_t byte) {
    // Bytes below 80 come back as they are for any page, known or not.
    if (byte < 0x80) {
        return byte;
    }
    for (const Page& entry : pages()) {
        if (entry.number == page) {
            return entry.table[static_cast<std::size_t>(byte - 0x80)];
        }
    }
    // A page the preview lacks gives 0 for every byte 80...FF.
    return 0;
}

} // namespace CodePages
