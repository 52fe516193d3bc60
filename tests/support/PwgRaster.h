#pragma once

#include <cstdint>
#include <functional>
#include <string>

/// PWG raster files (what IPP Everywhere clients send) made for the tests with libcups' own
/// raster writer.
namespace PwgRaster {

/// Writes one 8-bit grey (sgray_8) page of the PWG media `media` at 203 dpi, the value of each
/// dot from `grey(x, y)` (0 black ... 255 white). Throws std::runtime_error when it cannot.
void writePage(const std::string& path, const std::string& media,
               const std::function<std::uint8_t(int x, int y)>& grey);

} // namespace PwgRaster
