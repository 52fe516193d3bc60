#pragma once

#include "Bytes.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

/// What one run of a program printed and how it ended.
struct ProgramRun {
    int status = -1; ///< exit status; 128 + signal number when killed
    std::string out;
    std::string err;
};

/// Environment changes for a run: a value sets the variable, nullopt removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

/// Runs `program` with `arguments` (no shell) in our environment with the given changes,
/// feeding `input` to its standard input (/dev/null without it) and capturing both outputs.
/// Throws std::runtime_error when it cannot be started or does not end within the timeout
/// (it is then killed), so a hanging program fails its test instead of stalling the run.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const EnvironmentChanges& environment = {},
                      const std::optional<Bytes>& input = std::nullopt,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
