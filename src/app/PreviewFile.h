#pragma once

#include "Bytes.h"
#include "PreviewReport.h"

#include <memory>
#include <string>

/// The preview as a file: what `qz-printer preview` writes.
namespace PreviewFile {

/// Draws the job on paper `paperWidth` dots wide (VirtualPrinter) and writes the paper to `path`
/// as a PNG picture, one pixel a dot. Qt's own messages stay off the terminal meanwhile. Throws
/// std::runtime_error when the file cannot be written.
PreviewReport write(const Bytes& job, int paperWidth, const std::string& path);

/// Keeps what write() needs (a GUI application with its fonts loaded) for as long as the handle
/// lives, so a run that draws many jobs sets it up once instead of for each job.
std::shared_ptr<void> keepReady();

} // namespace PreviewFile
