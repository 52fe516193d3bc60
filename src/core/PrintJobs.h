#pragma once

#include "Bytes.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// The test jobs both front ends print: a text job of a chosen kind here, a picture file as a
/// raster job in PrintJobPictures.h.
namespace PrintJobs {

enum class TextJobKind {
    /// Title, text, sample barcode, QR code of the text and a cut.
    receipt,
    /// The text alone, left-aligned, normal size, line spacing 30.
    plainText,
    /// One label in the printer's label command set.
    label,
    /// A CPCL label with the text, the sample barcode and a QR code of the text.
    cpcl,
};

/// Widest raster job a standard 58 mm printer takes, in dots.
inline constexpr std::int64_t defaultImageWidth = 384;

/// The whole job for `text`, or a PrinterError from its builders.
Bytes textJob(TextJobKind kind, std::string_view text);

} // namespace PrintJobs
