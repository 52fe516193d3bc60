#pragma once

#include "Bytes.h"

#include <cstddef>
#include <istream>
#include <string>

/// Reading what a command is given on standard input or in a file: whole, up to a cap, and an
/// unreadable source (closed, a directory, a read error) is an error, never empty input.
namespace InputReading {

/// The most a command reads from standard input or an input file: 64 MiB.
inline constexpr std::size_t maxInput = std::size_t{64} * 1024 * 1024;

/// Everything on standard input: `given` when a caller passes its own stream (tests), else the
/// process's standard input. Throws PrinterError readFailed (with the system's reason) or
/// invalidArgument past maxInput.
Bytes standardInput(std::istream* given);
/// The same for a file; "-" is standard input.
Bytes file(const std::string& path, std::istream* given);

} // namespace InputReading
