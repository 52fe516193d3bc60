#pragma once

#include "Bytes.h"
#include "Wording.h"

#include <cstddef>
#include <vector>

/// The paper of a 203 dpi thermal printer.
namespace ThermalPaper {
inline constexpr int dotsPerInch = 203;
inline constexpr int defaultWidth = 384; ///< 58 mm paper; 576 for 80 mm
/// Paper length or width in millimetres at 203 dpi.
inline double millimetres(int dots) {
    return dots * 25.4 / dotsPerInch;
}
} // namespace ThermalPaper

/// Something in a job the preview cannot show as the printer would print it: an unknown or
/// incomplete command, a barcode the printer cannot encode, content wider than the paper.
struct PreviewFinding {
    std::size_t offset = 0; ///< where its bytes start in the job
    Bytes bytes;            ///< its bytes (at most the first 32)
    Wording note;           ///< what it is, in either language
};

/// What a drawing of a job's paper came to, beside the picture itself.
struct PreviewReport {
    int width = 0;  ///< dots
    int length = 0; ///< dots
    /// The findings in job order, at most a bounded number of them; findingCount counts them all.
    std::vector<PreviewFinding> findings;
    std::size_t findingCount = 0;
};
