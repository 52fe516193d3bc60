#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Utf8 {

/// The code points of well-formed UTF-8 (no overlong forms, surrogates or values past
/// U+10FFFF), or nothing when the text is not well formed.
std::optional<std::u32string> decode(std::string_view text);

/// Whether the text is well-formed UTF-8, without decoding it into a copy.
bool isValid(std::string_view text);

/// The length of the well-formed sequence starting at byte `pos`, or 0 when none starts there.
std::size_t sequenceLength(std::string_view text, std::size_t pos);

/// Whether the code point has the Unicode White_Space property (line breaks included).
bool isWhiteSpace(char32_t c);

/// UTF-8 for code points; a surrogate or a value past U+10FFFF becomes U+FFFD.
std::string encode(std::u32string_view codePoints);

/// UTF-8 for UTF-16 (USB string descriptors); an unpaired surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view text);

/// Whether the code point is a space separator (Unicode category Zs: the space, the no-break
/// and the full-width spaces and their kin).
bool isSpaceSeparator(char32_t c);

/// Well-formed text without the code points `isBlank` accepts at either end; text that is not
/// well formed comes back as it is.
std::string trim(std::string_view text, bool (*isBlank)(char32_t));

/// Decodes leniently: every byte that does not start a well-formed sequence becomes U+FFFD.
std::u32string decodeLenient(std::string_view text);

} // namespace Utf8
