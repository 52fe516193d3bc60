#pragma once

#include "Bytes.h"
#include "Dithering.h"
#include "SmoothScaler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/// A rendered page (rows of grey, as a print service hands them over) printed on a roll as ESC/POS
/// raster: the columns that fit the paper, shrunk where the page is wider, dithered, and sent as
/// GS v 0 bands while the rows arrive, so memory holds a band, not the page. Blank rows above the
/// first printed dot and below the last are left out: a roll needs no page length.
class RasterPage {
public:
    /// Rows in a band: small enough for a printer's buffer, large enough that the command
    /// headers cost nothing.
    static constexpr int defaultBandRows = 256;

    /// Which columns of a page reach the paper, and how many dots across they print as.
    struct Fit {
        int left = 0;       ///< the first column used
        int width = 0;      ///< the columns used, from `left`
        int printWidth = 0; ///< dots across on the paper: `width`, or fewer when shrunk

        bool operator==(const Fit&) const = default;
    };

    /// Where a page `pageWidth` dots wide goes on a roll `rollWidth` dots wide that prints
    /// `printableWidth` dots in its middle. A page made for the roll (as wide as the roll, give or
    /// take a few dots of rounding) keeps its printable middle, its margins being blank by
    /// contract; a narrower page prints whole at its own size; a wider page (made for other
    /// paper) prints whole, shrunk to the printable width.
    static Fit fit(int pageWidth, int rollWidth, int printableWidth);

    /// Receives each band: one whole GS v 0 command.
    using BandSink = std::function<void(const Bytes& band)>;

    /// A page of `pageWidth` x `pageHeight` grey values placed by `fit`.
    RasterPage(int pageWidth, int pageHeight, const Fit& fit, DitherMethod dither, BandSink sink,
               int bandRows = defaultBandRows);
    ~RasterPage();
    RasterPage(const RasterPage&) = delete;
    RasterPage& operator=(const RasterPage&) = delete;

    /// The next row of `pageWidth` grey values (0 black ... 255 white), top to bottom. Rows past
    /// the page's height are ignored.
    void addRow(const std::uint8_t* grey);
    /// After the last row (or fewer, for a page cut short): sends what is left of the page.
    void finish();

    /// Rows of dots sent so far, blank rows between printed ones included.
    int printedRows() const { return printedRows_; }

private:
    void printRow(const std::uint8_t* grey);
    void keepRow(const std::uint8_t* dots);
    void sendBand();

    int pageWidth_;
    int pageHeight_;
    Fit fit_;
    int bytesPerRow_;
    int bandRows_;
    BandSink sink_;
    Dithering dithering_;
    std::unique_ptr<Imaging::SmoothScaler> scaler_;
    int rowsTaken_ = 0;
    std::vector<std::uint32_t> pixels_;
    std::vector<std::uint8_t> grey_;
    std::vector<std::uint8_t> dots_;
    /// Rows of the band not yet sent, one after the other.
    Bytes band_;
    int bandRowCount_ = 0;
    /// Blank rows since the last printed one: sent only if a printed row follows.
    int blankRows_ = 0;
    bool printedAny_ = false;
    int printedRows_ = 0;
    bool finished_ = false;
};
