#pragma once

#include <string>
#include <vector>

/// What one run of a program printed and how it ended.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs `program` with `arguments` (no shell), standard input from /dev/null, both outputs
/// captured. `environment` entries "NAME=value" are added to ours.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {});
