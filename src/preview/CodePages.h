#pragma once

#include <cstdint>

/// The single-byte character tables ESC t chooses, read while Chinese character mode is off
/// (FS .): what bytes 80...FF stand for in each. Bytes below 80 are ASCII in every table.
namespace CodePages {

/// Whether the preview has table `page` (ESC t n: 0 PC437, 1 Katakana, 2 PC850, 3 PC860,
/// 4 PC863, 5 PC865, 16 WPC1252, 17 PC866, 18 PC852, 19 PC858).
bool known(int page);

/// The character `byte` (80...FF) stands for in table `page`, or 0 when the table has none
/// there or the preview does not have the table.
char32_t character(int page, std::uint8_t byte);

} // namespace CodePages
