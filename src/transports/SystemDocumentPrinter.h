#pragma once

#include <string>

/// Plain text through the print system and the queue's own driver, without any dialog.
namespace SystemDocumentPrinter {

/// Lays the text out on one 280-point page sized to its line count and submits it to the
/// named queue. Throws deviceNotFound for an unknown queue and commandFailed when the job is
/// not accepted.
void print(const std::string& text, const std::string& printerName);

} // namespace SystemDocumentPrinter
