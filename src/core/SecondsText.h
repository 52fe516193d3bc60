#pragma once

#include <chrono>
#include <string>

/// A duration as whole seconds with at most one decimal, for messages: "60" for a minute, "0.5"
/// for 500 ms.
std::string secondsText(std::chrono::milliseconds duration);
