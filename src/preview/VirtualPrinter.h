#pragma once

#include "Bytes.h"
#include "PreviewReport.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

/// A virtual 203 dpi thermal printer: interprets job bytes (ESC/POS, the label command set and
/// CPCL) and draws the paper they would come out on. Printed dots are black; everything the
/// printer would not print (notes for control commands, cut lines, label edges, markers for
/// what it does not understand) is drawn in red. It reads bytes and builds none.
///
/// Drawing text needs a QGuiApplication (any platform, offscreen included).
namespace VirtualPrinter {

inline constexpr int defaultPaperWidth = ThermalPaper::defaultWidth;
inline constexpr int dotsPerInch = ThermalPaper::dotsPerInch;

using Finding = PreviewFinding;

struct Settings {
    int paperWidth = defaultPaperWidth; ///< dots, 8...2040
    /// The paper stops growing at this many pixels (width x length); what follows is not drawn
    /// and one finding says so. Keeps time and memory bounded for any input.
    std::int64_t maxPixels = std::int64_t{24} * 1024 * 1024;
    /// The language of the notes drawn on the paper; the findings carry both.
    ResolvedLanguage language = ResolvedLanguage::chinese;
};

struct Paper {
    /// paperWidth dots wide, as long as the job (at least one row); 8-bit indexed (white, black,
    /// then the colours of what was painted), or RGB32 when that needs more than 256 colours.
    QImage image;
    /// The findings in job order; the first maxFindings are kept and marked on the paper,
    /// findingCount counts them all.
    std::vector<Finding> findings;
    std::size_t findingCount = 0;
};

inline constexpr std::size_t maxFindings = 500;

/// Draws the job. Never throws for any input; a paper width outside 8...2040 is clamped.
Paper render(const Bytes& job, const Settings& settings = {});

using ThermalPaper::millimetres;

} // namespace VirtualPrinter
