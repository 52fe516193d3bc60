#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Plain text through the print system and the queue's own driver, without any dialog.
namespace SystemDocumentPrinter {

/// Lays the text out on one 280-point page sized to the lines it takes once wrapped, and
/// submits it to the named queue. Every character reaches the paper: a driver that cannot
/// take the page's size gets the rest on further pages of its own paper. Throws
/// deviceNotFound for an unknown queue and commandFailed when the job is not accepted.
void print(const std::string& text, const std::string& printerName);

/// Lines the text has before wrapping: LF, CR LF and a lone CR each end one; empty lines
/// count, and there is at least 1.
std::size_t lineCount(std::string_view text);

/// Page height in points for that many lines: 18 points a line plus 40, at least 400.
double pageHeight(std::size_t lines);

} // namespace SystemDocumentPrinter
