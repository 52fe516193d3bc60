#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

/// How grey turns into printed and blank dots.
enum class DitherMethod {
    /// A dot prints where the grey value is below 160: crisp for logos and text.
    threshold,
    /// Error diffusion to four neighbours (7/16, 3/16, 5/16, 1/16): the whole grey level kept.
    floydSteinberg,
    /// Error diffusion of 6/8 of the error to six neighbours: more contrast, lighter shadows.
    atkinson,
};

/// The method for its command-line word ("threshold", "floyd-steinberg", "atkinson").
std::optional<DitherMethod> ditherMethodNamed(std::string_view name);
std::string_view ditherMethodName(DitherMethod method);

/// Turns a picture into printer dots one row at a time, top to bottom, so a decoder can stream
/// rows through it without holding the whole picture. Error diffusion works on linear light
/// (the sRGB curve undone), so the share of blank dots matches the picture's brightness, and
/// carries the error of each row into the next one or two rows.
class Dithering {
public:
    Dithering(DitherMethod method, int width);

    int width() const { return width_; }
    /// (width + 7) / 8: the size of one row of dots.
    int bytesPerRow() const { return (width_ + 7) / 8; }

    /// Takes the next row of `width` 8-bit grey values (0 black ... 255 white, sRGB-encoded)
    /// and writes its bytesPerRow() bytes of dots to `dots`: eight dots a byte, the leftmost in
    /// bit 7, a set bit prints; dots past the width stay 0.
    void nextRow(const std::uint8_t* grey, std::uint8_t* dots);

private:
    void thresholdRow(const std::uint8_t* __restrict grey);
    void floydSteinbergRow(const std::uint8_t* grey);
    void atkinsonRow(const std::uint8_t* grey);

    DitherMethod method_;
    int width_;
    int row_ = 0;
    /// One 0/1 flag per dot, padded to whole bytes.
    std::vector<std::uint8_t> flags_;
    /// Error carried into this row and the next two, with two cells of margin on each side so
    /// the kernels never test the edges.
    std::vector<std::int32_t> errors_[3];
};
