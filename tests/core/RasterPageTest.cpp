// A rendered page on a receipt roll: which columns print, how a wider page shrinks, the blank
// rows left out, and bands that join into the page's dots whatever their size.

#include "RasterPage.h"
#include "Dithering.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

/// What a page sent: the dots of its rows one after the other, row width and row count, read
/// back from the GS v 0 bands (each checked for its header).
struct Sent {
    int bytesPerRow = 0;
    int rows = 0;
    int bands = 0;
    Bytes dots;

    bool printed(int x, int y) const {
        return (dots[static_cast<std::size_t>(y * bytesPerRow + x / 8)] & (0x80 >> (x % 8))) != 0;
    }
};

using Page = std::function<std::uint8_t(int x, int y)>;

Sent print(int width, int height, const RasterPage::Fit& fit, const Page& page,
           DitherMethod dither = DitherMethod::threshold,
           int bandRows = RasterPage::defaultBandRows) {
    Sent sent;
    RasterPage raster(
        width, height, fit, dither,
        [&](const Bytes& band) {
            EXPECT_GE(band.size(), 8u);
            EXPECT_EQ(Bytes(band.begin(), band.begin() + 4), (Bytes{0x1D, 0x76, 0x30, 0x00}));
            const int bytesPerRow = band[4] | band[5] << 8;
            const int rows = band[6] | band[7] << 8;
            EXPECT_EQ(band.size(), 8u + static_cast<std::size_t>(bytesPerRow * rows));
            EXPECT_LE(rows, bandRows);
            sent.bytesPerRow = bytesPerRow;
            sent.rows += rows;
            ++sent.bands;
            sent.dots.insert(sent.dots.end(), band.begin() + 8, band.end());
        },
        bandRows);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x)] = page(x, y);
        }
        raster.addRow(row.data());
    }
    raster.finish();
    EXPECT_EQ(raster.printedRows(), sent.rows);
    return sent;
}

/// Black inside the rectangle [left, right) x [top, bottom), white elsewhere.
Page box(int left, int top, int right, int bottom) {
    return [=](int x, int y) -> std::uint8_t {
        return x >= left && x < right && y >= top && y < bottom ? 0 : 255;
    };
}

struct FitCase {
    const char* what;
    int pageWidth;
    int rollWidth;
    int printable;
    RasterPage::Fit expected;
};

TEST(RasterPage, PagesFitTheRollByTheirWidth) {
    const FitCase cases[] = {
        /* 0*/ {"58 mm page on 58 mm paper: the printable middle", 463, 463, 384, {39, 384, 384}},
        /* 1*/ {"80 mm page on 80 mm paper", 639, 639, 576, {31, 576, 576}},
        /* 2*/ {"a page rounded a dot wider", 464, 463, 384, {40, 384, 384}},
        /* 3*/ {"a narrower page prints whole", 300, 463, 384, {0, 300, 300}},
        /* 4*/ {"a page as wide as the head", 384, 463, 384, {0, 384, 384}},
        /* 5*/ {"a letter page shrinks whole", 1726, 463, 384, {0, 1726, 384}},
        /* 6*/ {"a 58 mm page on 80 mm paper", 463, 639, 576, {0, 463, 463}},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(RasterPage::fit(c.pageWidth, c.rollWidth, c.printable), c.expected) << c.what;
    }
}

TEST(RasterPage, PrintsTheFittedColumnsWithoutTheBlankRowsAboveAndBelow) {
    // A 58 mm page with a box 100 dots from the top, inside the printable middle.
    const Sent sent = print(463, 1000, RasterPage::fit(463, 463, 384), box(60, 100, 140, 150));
    EXPECT_EQ(sent.bytesPerRow, 48);
    EXPECT_EQ(sent.rows, 50);
    for (int y = 0; y < sent.rows; ++y) {
        for (int x = 0; x < 384; ++x) {
            // The page's column 60 is the paper's column 21 (39 dots of margin cut off).
            ASSERT_EQ(sent.printed(x, y), x >= 21 && x < 101) << x << "," << y;
        }
    }
}

TEST(RasterPage, KeepsBlankRowsBetweenPrintedOnes) {
    const Page twoLines = [](int, int y) -> std::uint8_t { return y == 10 || y == 30 ? 0 : 255; };
    const Sent sent = print(384, 100, RasterPage::fit(384, 463, 384), twoLines);
    ASSERT_EQ(sent.rows, 21);
    EXPECT_TRUE(sent.printed(0, 0));
    EXPECT_FALSE(sent.printed(0, 10));
    EXPECT_TRUE(sent.printed(383, 20));
}

TEST(RasterPage, ABlankPageSendsNothing) {
    const Sent sent = print(463, 200, RasterPage::fit(463, 463, 384), box(0, 0, 0, 0));
    EXPECT_EQ(sent.bands, 0);
    EXPECT_EQ(sent.rows, 0);
}

TEST(RasterPage, AWiderPageShrinksToThePrintableWidthInProportion) {
    // A letter-wide page (8.5 in at 203 dpi) whose left half is black: half the paper, and the
    // height shrinks as much as the width.
    const Sent sent = print(1726, 400, RasterPage::fit(1726, 463, 384), box(0, 0, 863, 400));
    EXPECT_EQ(sent.bytesPerRow, 48);
    EXPECT_EQ(sent.rows, 89); // 400 x 384 / 1726, rounded
    EXPECT_TRUE(sent.printed(0, 44));
    EXPECT_TRUE(sent.printed(190, 44));
    EXPECT_FALSE(sent.printed(193, 44));
    EXPECT_FALSE(sent.printed(383, 44));
}

TEST(RasterPage, BandsOfAnySizeJoinIntoTheSameDots) {
    // Error diffusion runs across band boundaries: the dots do not depend on the band size.
    const Page shades = [](int x, int y) {
        return static_cast<std::uint8_t>((x * 3 + y * 5) % 256);
    };
    const RasterPage::Fit fit = RasterPage::fit(463, 463, 384);
    const Sent whole = print(463, 300, fit, shades, DitherMethod::floydSteinberg, 1000);
    EXPECT_EQ(whole.bands, 1);
    for (const int bandRows : {1, 7, 256}) {
        const Sent banded = print(463, 300, fit, shades, DitherMethod::floydSteinberg, bandRows);
        EXPECT_EQ(banded.bands, (whole.rows + bandRows - 1) / bandRows) << bandRows;
        EXPECT_EQ(banded.dots, whole.dots) << bandRows;
    }
}

TEST(RasterPage, DithersWithTheChosenMethod) {
    // Mid grey: thresholding prints every dot, error diffusion about half of them (a little
    // less, as it keeps the brightness of linear light).
    const Page grey = [](int, int) -> std::uint8_t { return 128; };
    const RasterPage::Fit fit = RasterPage::fit(384, 463, 384);
    for (const DitherMethod method :
         {DitherMethod::threshold, DitherMethod::atkinson, DitherMethod::floydSteinberg}) {
        const Sent sent = print(384, 64, fit, grey, method);
        int black = 0;
        for (int y = 0; y < sent.rows; ++y) {
            for (int x = 0; x < 384; ++x) {
                black += sent.printed(x, y) ? 1 : 0;
            }
        }
        const double share = black / (384.0 * 64);
        if (method == DitherMethod::threshold) {
            EXPECT_EQ(share, 1.0);
        } else {
            EXPECT_GT(share, 0.6) << ditherMethodName(method);
            EXPECT_LT(share, 0.9) << ditherMethodName(method);
        }
    }
}

} // namespace
