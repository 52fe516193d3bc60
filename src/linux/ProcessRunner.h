#pragma once

#include "Bytes.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct CommandResult {
    /// 0 for success; a tool killed by a signal never reports 0.
    int status = 0;
    /// Everything the tool wrote, as UTF-8; empty when the bytes are not valid UTF-8 (run()).
    std::string standardOutput;
    std::string standardError;
};

/// Runs external tools, never through a shell.
namespace ProcessRunner {

/// How long a tool may run unless the caller says otherwise: generous, since a busy scheduler
/// can be slow, but a tool that hangs must not hang us.
inline constexpr std::chrono::milliseconds defaultTimeLimit{60000};

/// Starts `path` with `arguments` (without the program name) under LANG=C and LC_ALL=C.
/// With `input`, it is written to the tool's standard input, which is then closed; without
/// it, the tool inherits ours. Throws commandFailed when the tool cannot be started, and when
/// it has not ended within `timeLimit`: it is then killed and the message names it. A
/// non-zero status is not an error here.
CommandResult run(const std::string& path, const std::vector<std::string>& arguments,
                  const std::optional<Bytes>& input = std::nullopt,
                  std::chrono::milliseconds timeLimit = defaultTimeLimit);

/// How runRaw starts a tool.
struct Options {
    /// Written to the tool's standard input, which is then closed.
    std::optional<Bytes> input;
    /// Without `input`: a descriptor the tool reads as its standard input (-1: it inherits ours).
    int inputFile = -1;
    /// Starts the tool in a process group of its own, out of reach of the terminal's signals.
    bool ownProcessGroup = false;
    std::chrono::milliseconds timeLimit = defaultTimeLimit;
};

/// run() with more choices, and both outputs exactly as the tool wrote them (any bytes).
CommandResult runRaw(const std::string& path, const std::vector<std::string>& arguments,
                     const Options& options);

} // namespace ProcessRunner
