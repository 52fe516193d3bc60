#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace FileWriting {

/// Writes the bytes as the whole file at `path`, a name taken byte for byte (it need not be
/// UTF-8). Throws PrinterError writeFailed "无法写入文件 PATH：REASON".
void writeFile(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace FileWriting
