#pragma once

#include <string>
#include <vector>

/// Runs a program (its path first) with its standard output thrown away and waits for it;
/// whether it started and exited with status 0.
bool runQuietly(std::vector<std::string> arguments);

/// The same with the given environment ("NAME=value" entries) in place of this process's own.
bool runQuietly(std::vector<std::string> arguments, std::vector<std::string> environment);

/// What one run of a program cost: wall time and the program's own peak resident memory (from
/// getrusage); zero seconds when it failed.
struct ProcessCost {
    double seconds = 0;
    double peakMiB = 0;
};

/// Runs a program through the measuring launcher (which waits for it with wait4), with its
/// output thrown away.
ProcessCost runProcess(const std::vector<std::string>& command);
