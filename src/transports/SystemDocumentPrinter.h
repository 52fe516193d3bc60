#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Plain text through the print system and the queue's own driver, without any dialog.
namespace SystemDocumentPrinter {

/// Lays the text out on one 280-point page sized to its line count and submits it to the
/// named queue. Throws deviceNotFound for an unknown queue and commandFailed when the job is
/// not accepted.
void print(const std::string& text, const std::string& printerName);

/// Lines that decide the page height: the pieces between line feeds, empty ones included,
/// and at least 1. A carriage return directly before a line feed makes that pair one
/// character, which is not a line feed.
std::size_t lineCount(std::string_view text);

/// Page height in points for that many lines: 18 points a line plus 40, at least 400.
double pageHeight(std::size_t lines);

} // namespace SystemDocumentPrinter
