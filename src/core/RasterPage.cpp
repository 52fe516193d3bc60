#include "RasterPage.h"

#include "RasterImagePrint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

/// How far a page may be off the roll's width and still count as made for it: page sizes are
/// given in hundredths of millimetres and rounded to whole dots on either side.
constexpr int roundingDots = 4;

bool isBlank(const std::vector<std::uint8_t>& dots) {
    return std::all_of(dots.begin(), dots.end(), [](std::uint8_t byte) { return byte == 0; });
}

} // namespace

RasterPage::Fit RasterPage::fit(int pageWidth, int rollWidth, int printableWidth) {
    const int width = std::max(pageWidth, 1);
    if (std::abs(width - rollWidth) <= roundingDots && width > printableWidth) {
        return {(width - printableWidth) / 2, printableWidth, printableWidth};
    }
    return {0, width, std::min(width, printableWidth)};
}

RasterPage::RasterPage(int pageWidth, int pageHeight, const Fit& fit, DitherMethod dither,
                       BandSink sink, int bandRows)
    : pageWidth_(std::max(pageWidth, 0)), pageHeight_(std::max(pageHeight, 0)), fit_(fit),
      bytesPerRow_((fit.printWidth + 7) / 8), bandRows_(std::max(bandRows, 1)),
      sink_(std::move(sink)), dithering_(dither, fit.printWidth),
      grey_(static_cast<std::size_t>(fit.printWidth)),
      dots_(static_cast<std::size_t>(bytesPerRow_)) {
    // Keep the fit inside the page, whatever the caller worked out.
    fit_.left = std::clamp(fit_.left, 0, std::max(pageWidth_ - 1, 0));
    fit_.width = std::clamp(fit_.width, 0, pageWidth_ - fit_.left);
    if (fit_.printWidth < fit_.width && pageHeight_ > 1) {
        // The same proportions as a picture job: halves rounded up, at least one row.
        const auto height = std::max<long long>(
            std::llround(static_cast<double>(pageHeight_) * fit_.printWidth / fit_.width), 1);
        if (height < pageHeight_) {
            pixels_.resize(static_cast<std::size_t>(fit_.width));
            scaler_ = std::make_unique<Imaging::SmoothScaler>(
                fit_.width, pageHeight_, fit_.printWidth, static_cast<int>(height),
                [this](const std::uint32_t* row) {
                    RasterImagePrint::greyRow(row, fit_.printWidth, grey_.data());
                    printRow(grey_.data());
                });
        }
    }
    band_.reserve(static_cast<std::size_t>(bytesPerRow_) * static_cast<std::size_t>(bandRows_));
}

RasterPage::~RasterPage() = default;

void RasterPage::addRow(const std::uint8_t* grey) {
    if (finished_ || rowsTaken_ >= pageHeight_) {
        return;
    }
    ++rowsTaken_;
    const std::uint8_t* columns = grey + fit_.left;
    if (scaler_) {
        // Grey as opaque pixels for the area scaler, which works on 32-bit pixels.
        for (int x = 0; x < fit_.width; ++x) {
            const std::uint32_t value = columns[x];
            pixels_[static_cast<std::size_t>(x)] = 0xFF000000u | value << 16 | value << 8 | value;
        }
        scaler_->addRow(pixels_.data());
        return;
    }
    // A page too narrow to shrink, or not shrunk: its first printWidth columns.
    std::copy_n(columns, std::min(fit_.width, fit_.printWidth), grey_.begin());
    std::fill(grey_.begin() + std::min(fit_.width, fit_.printWidth), grey_.end(), 255);
    printRow(grey_.data());
}

void RasterPage::finish() {
    if (finished_) {
        return;
    }
    if (scaler_) {
        scaler_->finish();
    }
    finished_ = true;
    // Blank rows at the bottom stay unsent.
    sendBand();
}

void RasterPage::printRow(const std::uint8_t* grey) {
    dithering_.nextRow(grey, dots_.data());
    if (isBlank(dots_)) {
        // Blank rows above the first printed one are dropped, the others wait for one.
        blankRows_ += printedAny_ ? 1 : 0;
        return;
    }
    if (blankRows_ > 0) {
        const std::vector<std::uint8_t> blank(static_cast<std::size_t>(bytesPerRow_), 0);
        for (; blankRows_ > 0; --blankRows_) {
            keepRow(blank.data());
        }
    }
    printedAny_ = true;
    keepRow(dots_.data());
}

void RasterPage::keepRow(const std::uint8_t* dots) {
    band_.insert(band_.end(), dots, dots + bytesPerRow_);
    ++bandRowCount_;
    ++printedRows_;
    if (bandRowCount_ == bandRows_) {
        sendBand();
    }
}

void RasterPage::sendBand() {
    if (bandRowCount_ == 0) {
        return;
    }
    Bytes command = RasterImagePrint::header({fit_.printWidth, bandRowCount_});
    append(command, band_);
    band_.clear();
    bandRowCount_ = 0;
    sink_(command);
}
