#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

/// Milliseconds left until `deadline`, at least 0, as poll() takes them. Not capped below
/// INT_MAX: a caller that reads poll()'s 0 as "the time is up" must not be woken early.
inline int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}
