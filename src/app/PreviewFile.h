#pragma once

#include "Bytes.h"
#include "PreviewReport.h"

#include <string>

/// The preview as a file: what `qz-printer preview` writes.
namespace PreviewFile {

/// Draws the job on paper `paperWidth` dots wide (VirtualPrinter) and writes the paper to `path`
/// as a PNG picture, one pixel a dot. Qt's own messages stay off the terminal meanwhile. Throws
/// std::runtime_error when the file cannot be written.
PreviewReport write(const Bytes& job, int paperWidth, const std::string& path);

} // namespace PreviewFile
