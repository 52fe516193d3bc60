#pragma once

#include "Bytes.h"

#include <cstddef>
#include <string_view>

/// Jobs that cost the virtual printer the most per byte: one small command repeated. The
/// preview's tests, benchmarks and fuzz seeds all build them here.
namespace HostileJobs {

/// A label page start for the tallest label (384 x 65535 dots); nothing is drawn on it.
inline const Bytes tallLabelPageStart = {0x1A, 0x5B, 0x01, 0x00, 0x00, 0x00,
                                         0x00, 0x80, 0x01, 0xFF, 0xFF, 0x00};
/// A text item "A" at the label's top left.
inline const Bytes labelTextA = {0x1A, 0x54, 0x01, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 'A', 0x00};
/// A byte that is no GB 18030 character.
inline const Bytes invalidByte = {0xFF};
/// An ESC command the printer does not have.
inline const Bytes unknownEscape = {0x1B, 0x99};
/// A character, then the print position back over it (ESC \ -12): one line of any length.
inline const Bytes overprintedCharacter = {'W', 0x1B, 0x5C, 0xF4, 0xFF};
/// Graphics printed from an empty print buffer (GS ( L function 50).
inline const Bytes emptyGraphicsPrint = {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32};
/// A CPCL header for a label as tall as the paper allows, and a line it does not understand.
inline constexpr std::string_view cpclHeader = "! 0 200 200 65535 1\r\n";
inline constexpr std::string_view unknownCpclLine = "BOX\r\n";
/// A CODE128 barcode across the whole CPCL label (its bars clipped at the right edge), 2000
/// dots tall: each one costs the label's area to draw.
inline constexpr std::string_view tallCpclBarcode = "B 128 32 1 2000 0 0 ABCDEF\r\n";
/// Plain printable text, for comparison: a receipt line of 31 letters.
inline constexpr std::string_view plainTextLine = "The quick brown fox jumps over\n";

inline Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

/// `start`, then `pattern` repeated until the job holds at least `size` bytes.
inline Bytes repeated(const Bytes& pattern, std::size_t size, const Bytes& start = {}) {
    Bytes job = start;
    job.reserve(size + pattern.size());
    while (job.size() < size) {
        append(job, pattern);
    }
    return job;
}

} // namespace HostileJobs
