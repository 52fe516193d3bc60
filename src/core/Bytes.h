#pragma once

#include <cstdint>
#include <vector>

/// An ordered, growable sequence of bytes: what every builder returns and every channel takes.
using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}
