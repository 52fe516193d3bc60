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

/// Decodes leniently: every byte that does not start a well-formed sequence becomes U+FFFD.
std::u32string decodeLenient(std::string_view text);

} // namespace Utf8
