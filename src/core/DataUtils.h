#pragma once

#include "Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Byte helpers shared by every builder and both front ends. All but wholeNumber throw
/// PrinterError.
namespace DataUtils {

/// UTF-8 text to GB 18030, the printer's text encoding. Text that is not valid UTF-8 or holds a
/// character without a GB 18030 form fails with encodingFailed; nothing is substituted.
Bytes bytes(std::string_view text);

/// The value of a hexadecimal digit (either case), or -1 for any other character.
int hexDigit(char32_t c);

/// Two bytes, low byte first; values outside 0...65535 fail with invalidArgument.
Bytes uint16LE(std::int64_t value);

/// Bytes from hexadecimal text typed by a user; white space, "-" and "," separate freely.
Bytes hex(std::string_view text);

/// Upper-case two-digit hexadecimal joined by single spaces, e.g. "1B 40 0A".
std::string hexString(const std::uint8_t* data, std::size_t size);
inline std::string hexString(const Bytes& bytes) {
    return hexString(bytes.data(), bytes.size());
}

/// A whole decimal number in 64 bits as a user types it: ASCII digits, optionally after "+";
/// nothing for anything else (blanks, other digit forms, a sign after "+", out of range).
std::optional<std::int64_t> wholeNumber(std::string_view text);

} // namespace DataUtils
