#include "Dithering.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Error diffusion counts linear light in fixed point: 0 is black, `white` is white.
constexpr std::int32_t white = 1 << 16;
constexpr std::int32_t half = white / 2;
// Cells on each side of a row of errors, for kernels that reach two dots to the side.
constexpr int margin = 2;

// All ones when the dot stays blank (value at least half of white), else 0. Arithmetic instead
// of a branch: in a photograph the outcome is close to random, and a mispredicted branch per
// dot would cost more than the whole dot.
inline std::int32_t blankMask(std::int32_t value) {
    return (half - 1 - value) >> 31;
}

// 8-bit sRGB grey to linear light.
const std::array<std::int32_t, 256>& linearLight() {
    static const std::array<std::int32_t, 256> table = [] {
        std::array<std::int32_t, 256> values{};
        for (int grey = 0; grey < 256; ++grey) {
            const double encoded = grey / 255.0;
            const double linear =
                encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
            values[static_cast<std::size_t>(grey)] =
                static_cast<std::int32_t>(std::lround(linear * white));
        }
        return values;
    }();
    return table;
}

} // namespace

std::optional<DitherMethod> ditherMethodNamed(std::string_view name) {
    for (DitherMethod method :
         {DitherMethod::threshold, DitherMethod::floydSteinberg, DitherMethod::atkinson}) {
        if (ditherMethodName(method) == name) {
            return method;
        }
    }
    return std::nullopt;
}

std::string_view ditherMethodName(DitherMethod method) {
    switch (method) {
    case DitherMethod::floydSteinberg:
        return "floyd-steinberg";
    case DitherMethod::atkinson:
        return "atkinson";
    case DitherMethod::threshold:
        break;
    }
    return "threshold";
}

Dithering::Dithering(DitherMethod method, int width)
    : method_(method), width_(std::max(width, 0)),
      flags_(static_cast<std::size_t>(bytesPerRow()) * 8, 0) {
    if (method_ != DitherMethod::threshold) {
        for (auto& errors : errors_) {
            errors.assign(static_cast<std::size_t>(width_ + 2 * margin), 0);
        }
    }
}

void Dithering::nextRow(const std::uint8_t* grey, std::uint8_t* dots) {
    switch (method_) {
    case DitherMethod::threshold:
        thresholdRow(grey);
        break;
    case DitherMethod::floydSteinberg:
        floydSteinbergRow(grey);
        break;
    case DitherMethod::atkinson:
        atkinsonRow(grey);
        break;
    }
    ++row_;
    // Locals, not members: stores through a byte pointer could change any member, so the
    // compiler would reload them on every step and not vectorise.
    const std::uint8_t* flag = flags_.data();
    const int bytes = bytesPerRow();
    for (int k = 0; k < bytes; ++k, flag += 8) {
        dots[k] =
            static_cast<std::uint8_t>(flag[0] << 7 | flag[1] << 6 | flag[2] << 5 | flag[3] << 4 |
                                      flag[4] << 3 | flag[5] << 2 | flag[6] << 1 | flag[7]);
    }
}

// A plain loop the compiler turns into vector code.
void Dithering::thresholdRow(const std::uint8_t* __restrict grey) {
    std::uint8_t* __restrict flag = flags_.data();
    const int width = width_;
    for (int x = 0; x < width; ++x) {
        flag[x] = grey[x] < 160 ? 1 : 0;
    }
}

// Rows run left to right and right to left in turn (serpentine), which keeps the error from
// piling up along one side and drawing diagonal "worms" in flat areas.
//
// The loop is one long chain of dependent steps (each dot needs the error of the one before),
// so it keeps that chain short: the error for the next dot stays in a register, and each cell
// of the row below is summed in registers and stored once, when its last share is known,
// instead of being added to in memory three times.
void Dithering::floydSteinbergRow(const std::uint8_t* grey) {
    const std::int32_t* linear = linearLight().data();
    const std::int32_t* current = errors_[0].data() + margin;
    std::int32_t* below = errors_[1].data() + margin;
    std::uint8_t* flags = flags_.data();
    const int width = width_;
    const int step = row_ % 2 == 0 ? 1 : -1;
    int x = step > 0 ? 0 : width - 1;
    std::int32_t ahead = 0;
    std::int32_t behindCell = 0; // the cell below the previous dot, short of its last share
    std::int32_t lastShare = 0;  // the previous dot's share for the cell below this one
    for (int n = 0; n < width; ++n, x += step) {
        const std::int32_t value = linear[grey[x]] + current[x] + ahead;
        const std::int32_t blank = blankMask(value);
        flags[x] = static_cast<std::uint8_t>(1 + blank);
        // 7/16 of (value - white) is 7/16 of value less 7/16 of white exactly (white is a
        // multiple of 16), which keeps the subtraction of white off the path to the next dot.
        ahead = ((value * 7) >> 4) - (blank & (white / 16 * 7));
        const std::int32_t error = value - (blank & white);
        const std::int32_t three = (error * 3) >> 4;
        const std::int32_t five = (error * 5) >> 4;
        below[x - step] = behindCell + three;
        behindCell = lastShare + five;
        // The last share takes the rounding remainders, so no error is lost in the picture.
        lastShare = error - ahead - three - five;
    }
    below[x - step] = behindCell;
    below[x] = lastShare;
    std::swap(errors_[0], errors_[1]);
}

// Six neighbours get an eighth each: two ahead in this row, three in the next, one in the row
// after. The remaining quarter is dropped on purpose, which keeps highlights and shadows clean.
// The same register scheme as above: the next row's cell behind this dot is complete once this
// dot's eighth is known.
void Dithering::atkinsonRow(const std::uint8_t* grey) {
    const std::int32_t* linear = linearLight().data();
    const std::int32_t* current = errors_[0].data() + margin;
    std::int32_t* below = errors_[1].data() + margin;
    std::int32_t* twoBelow = errors_[2].data() + margin;
    std::uint8_t* flags = flags_.data();
    const int width = width_;
    const int step = row_ % 2 == 0 ? 1 : -1;
    int x = step > 0 ? 0 : width - 1;
    std::int32_t ahead = 0;
    std::int32_t twoAhead = 0;
    std::int32_t previous = 0;       // the eighth of the dot before
    std::int32_t beforePrevious = 0; // and of the one before that
    for (int n = 0; n < width; ++n, x += step) {
        const std::int32_t value = linear[grey[x]] + current[x] + ahead;
        const std::int32_t blank = blankMask(value);
        flags[x] = static_cast<std::uint8_t>(1 + blank);
        // (value - white) / 8 is value / 8 less white / 8 exactly, as above.
        const std::int32_t eighth = (value >> 3) - (blank & (white / 8));
        ahead = twoAhead + eighth;
        twoAhead = eighth;
        below[x - step] += beforePrevious + previous + eighth;
        twoBelow[x] = eighth;
        beforePrevious = previous;
        previous = eighth;
    }
    below[x - step] += beforePrevious + previous;
    below[x] += previous;
    // The row that comes up as the one two below is written afresh inside the picture, but
    // its margins still hold shares from when it was the next row: clear them.
    std::rotate(std::begin(errors_), std::begin(errors_) + 1, std::end(errors_));
    std::fill_n(errors_[2].begin(), margin, 0);
    std::fill_n(errors_[2].end() - margin, margin, 0);
}
