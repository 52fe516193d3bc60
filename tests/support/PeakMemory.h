#pragma once

#include <fstream>
#include <string>

/// The process's peak resident memory (VmHWM) in MiB; resetPeak() starts it anew. For the
/// tests and benchmarks that bound what a piece of work takes.
inline double peakMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

/// Resets the peak to what is resident now.
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
