#pragma once

#include <string>
#include <vector>

/// Runs a program (its path first) with its standard output thrown away and waits for it;
/// whether it started and exited with status 0.
bool runQuietly(std::vector<std::string> arguments);
