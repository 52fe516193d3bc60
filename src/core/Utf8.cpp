/*
 * Converts between UTF-8, UTF-16 and code points, and offers white-space tests. sequenceAt() is
 * the one validator: decode() and isValid() reject the whole text on its first failure,
 * sequenceLength() reports it at one position, and decodeLenient() replaces each failing byte
 * instead. encode() never emits surrogates or values above U+10FFFF, and trim() works on decoded
 * code points.
 */
#include "Utf8.h"

namespace {

// Length and value of the well-formed sequence at `pos`, or length 0 when there is none.
std::pair<std::size_t, char32_t> sequenceAt(std::string_view text, std::size_t pos) {
    // The cast keeps bytes at or above 0x80 from turning negative where char is signed.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        return {1, lead};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        // For C3 A9, the lead keeps 0x03 and the next byte adds 0x29, giving (0x03 << 6) | 0x29 =
        // U+00E9.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the text counts as malformed and is not read past.
    if (pos + length > text.size()) {
        return {0, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            return {0, 0};
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (C0 80 would decode to 0, below the minimum 0x80), values past
    // U+10FFFF and surrogate halves.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {0, 0};
    }
    return {length, value};
}

} // namespace

std::optional<std::u32string> Utf8::decode(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        auto [length, value] = sequenceAt(text, pos);
        if (length == 0) {
            return std::nullopt;
        }
        result.push_back(value);
        pos += length;
    }
    return result;
}

std::size_t Utf8::sequenceLength(std::string_view text, std::size_t pos) {
    // A position at or past the end gives 0, like a malformed sequence.
    return pos < text.size() ? sequenceAt(text, pos).first : 0;
}

bool Utf8::isValid(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = sequenceAt(text, pos).first;
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::u32string Utf8::decodeLenient(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        auto [length, value] = sequenceAt(text, pos);
        if (length == 0) {
            // Each failing byte becomes its own U+FFFD. The truncated E2 82 yields two, since 82
            // is then tried as a lead and fails.
            result.push_back(U'\uFFFD');
            pos += 1;
        } else {
            result.push_back(value);
            pos += length;
        }
    }
    return result;
}

bool Utf8::isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string Utf8::encode(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // Invalid code points become U+FFFD, so the output is always well-formed UTF-8.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Utf8::fromUtf16(std::u16string_view text) {
    std::u32string codePoints;
    codePoints.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // A valid pair combines into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = U+1F600.
            codePoints.push_back(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            // A lone surrogate stays one code point, which encode() turns into U+FFFD.
            codePoints.push_back(unit);
        }
    }
    return encode(codePoints);
}

std::string Utf8::trim(std::string_view text, bool (*isBlank)(char32_t)) {
    const std::optional<std::u32string> decoded = decode(text);
    if (!decoded) {
        // Text that is not valid UTF-8 comes back unchanged and untrimmed.
        return std::string(text);
    }
    std::u32string_view rest(*decoded);
    // Strips from both ends with the given test; an all-blank text becomes the empty string.
    while (!rest.empty() && isBlank(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && isBlank(rest.back())) {
        rest.remove_suffix(1);
    }
    return encode(rest);
}

bool Utf8::isSpaceSeparator(char32_t c) {
    // Unlike isWhiteSpace(), this leaves out the controls 0x09 to 0x0D and 0x85, and the
    // separators 0x2028 and 0x2029.
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}
