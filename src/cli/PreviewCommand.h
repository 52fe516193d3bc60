#pragma once

#include "CommandLineInterface.h"

#include <ostream>
#include <string>

/// `qz-printer preview`: draws what a job would print and writes it as a PNG picture.
namespace PreviewCommand {

/// The job comes from --hex, --input (a file, "-" for standard input) or --file (a picture, as
/// emit-image builds it), else from the text options as emit-text builds it. The environment's
/// drawPreview draws it. Prints one summary line to `out` and each finding (offset, bytes, what
/// it is) to `err`. Throws PrinterError for bad options or jobs, std::runtime_error when a file
/// fails.
void run(const CommandLineInterface::Options& options, CommandLineEnvironment& environment);

/// "384 × 592 点（48.0 × 74.1 毫米）": the paper's size in dots and millimetres.
std::string paperSize(const PreviewReport& paper);
/// One line for each listed finding ("?1 偏移 81：1D 6B ... （...）"), then how many more there
/// are, as `preview` prints them on standard error.
void writeFindings(const PreviewReport& paper, std::ostream& out);

} // namespace PreviewCommand
