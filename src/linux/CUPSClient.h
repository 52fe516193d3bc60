#pragma once

#include "SystemPrinter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Queue listing through the lpstat tool.
namespace CUPSClient {

inline const std::string defaultLpstatPath = "/usr/bin/lpstat";

/// The queues, sorted by name; throws commandFailed when lpstat -p fails.
std::vector<SystemPrinter> listPrinters(const std::string& lpstatPath = defaultLpstatPath);

/// Whether the scheduler answers (lpstat -r). lpstat -d says "no system default destination"
/// alike when there is none and when the scheduler cannot be reached; this tells them apart.
bool isSchedulerRunning(const std::string& lpstatPath = defaultLpstatPath);

/// The default queue named in the output of lpstat -d, if any.
std::optional<std::string> defaultPrinterName(std::string_view lpstatOutput);

/// Queues from the outputs of lpstat -p and lpstat -d, sorted by name.
std::vector<SystemPrinter> parsePrinters(std::string_view statusOutput,
                                         std::string_view defaultOutput);

} // namespace CUPSClient
