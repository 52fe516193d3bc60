#include "Dithering.h"
#include "RasterImageCommand.h"
#include "RasterImagePrint.h"

#include <QImage>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr DitherMethod allMethods[] = {DitherMethod::threshold, DitherMethod::floydSteinberg,
                                       DitherMethod::atkinson};

/// Grey rows through the component; each row's dots unpacked to one bool (prints) per dot.
std::vector<std::vector<bool>> dither(DitherMethod method,
                                      const std::vector<std::vector<std::uint8_t>>& rows) {
    const int width = static_cast<int>(rows.at(0).size());
    Dithering dithering(method, width);
    std::vector<std::vector<bool>> result;
    std::vector<std::uint8_t> dots(static_cast<std::size_t>(dithering.bytesPerRow()), 0xAA);
    for (const auto& row : rows) {
        dithering.nextRow(row.data(), dots.data());
        std::vector<bool> printed;
        for (int x = 0; x < width; ++x) {
            printed.push_back((dots[static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) != 0);
        }
        for (int x = width; x < dithering.bytesPerRow() * 8; ++x) {
            EXPECT_EQ(dots[static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8)), 0)
                << "padding dot " << x << " set by " << ditherMethodName(method);
        }
        result.push_back(printed);
    }
    return result;
}

/// Every row the same: `width` dots of the given grey level.
std::vector<std::vector<std::uint8_t>> flat(int width, int height, std::uint8_t grey) {
    return std::vector<std::vector<std::uint8_t>>(static_cast<std::size_t>(height),
                                                  std::vector<std::uint8_t>(width, grey));
}

/// 256 columns, column x of grey level x.
std::vector<std::vector<std::uint8_t>> ramp(int height) {
    std::vector<std::uint8_t> row(256);
    for (int x = 0; x < 256; ++x) {
        row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x);
    }
    return std::vector<std::vector<std::uint8_t>>(static_cast<std::size_t>(height), row);
}

/// The share of dots left blank in columns [first, last).
double blankShare(const std::vector<std::vector<bool>>& dots, int first, int last) {
    int blank = 0;
    for (const auto& row : dots) {
        for (int x = first; x < last; ++x) {
            blank += row[static_cast<std::size_t>(x)] ? 0 : 1;
        }
    }
    return static_cast<double>(blank) / (static_cast<double>(dots.size()) * (last - first));
}

/// Reflectance of an 8-bit sRGB grey: the share of white a printed area should show.
double linearLight(int grey) {
    const double encoded = grey / 255.0;
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

Bytes fixture(const std::string& name) {
    std::ifstream file(std::string(QZ_FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    return {std::istreambuf_iterator<char>(file), {}};
}

} // namespace

TEST(Dithering, MethodsAreNamedByTheirCommandLineWords) {
    for (DitherMethod method : allMethods) {
        EXPECT_EQ(ditherMethodNamed(ditherMethodName(method)), method);
    }
    EXPECT_EQ(ditherMethodName(DitherMethod::floydSteinberg), "floyd-steinberg");
    for (const char* word : {"", "Threshold", "floyd_steinberg", "fs", "atkinson "}) {
        EXPECT_EQ(ditherMethodNamed(word), std::nullopt) << word;
    }
}

// Pictures and the exact commands the threshold builder made before dithering existed: opaque
// and with transparency, at their own size and scaled down.
TEST(Dithering, ThresholdOutputIsUnchangedByteForByte) {
    for (const char* kind : {"opaque", "alpha"}) {
        QImage picture;
        ASSERT_TRUE(picture.load(QString(QZ_FIXTURES_DIR) + "/raster-" + kind + ".png"));
        for (int width : {300, 173}) {
            const std::string expected =
                std::string("raster-") + kind + "-threshold-" + std::to_string(width) + ".bin";
            EXPECT_EQ(RasterImagePrint::command(picture, width), fixture(expected)) << expected;
            EXPECT_EQ(RasterImagePrint::command(picture, width, DitherMethod::threshold),
                      fixture(expected))
                << expected;
        }
    }
}

TEST(Dithering, GreyRampThroughEachMethod) {
    for (DitherMethod method : allMethods) {
        SCOPED_TRACE(std::string(ditherMethodName(method)));
        const auto dots = dither(method, ramp(128));
        EXPECT_EQ(blankShare(dots, 0, 1), 0.0) << "black prints everywhere";
        EXPECT_EQ(blankShare(dots, 255, 256), 1.0) << "white prints nowhere";
        // Lighter columns never leave fewer dots blank, band after band.
        double previous = 0;
        for (int band = 0; band < 256; band += 16) {
            const double share = blankShare(dots, band, band + 16);
            EXPECT_GE(share, previous) << "band from grey " << band;
            previous = share;
        }
    }
    const auto thresholded = dither(DitherMethod::threshold, ramp(4));
    EXPECT_EQ(blankShare(thresholded, 0, 160), 0.0);
    EXPECT_EQ(blankShare(thresholded, 160, 256), 1.0);
    // Error diffusion draws the tones in between: every band of 16 greys but the ends differs
    // from the next one.
    const auto diffused = dither(DitherMethod::floydSteinberg, ramp(128));
    for (int band = 16; band < 240; band += 16) {
        EXPECT_LT(blankShare(diffused, band - 16, band), blankShare(diffused, band, band + 16))
            << "band from grey " << band;
    }
}

// The share of blank dots follows the brightness of the picture (its linear light), for flat
// areas of every tone and over the whole ramp. Atkinson passes on only three quarters of each
// error by design: it keeps the middle tones and pushes the others towards black and white.
TEST(Dithering, ErrorDiffusionKeepsTheMeanGreyLevel) {
    struct Case {
        DitherMethod method;
        std::vector<int> greys;
        double tolerance;
    };
    const Case cases[] = {
        {DitherMethod::floydSteinberg, {16, 64, 100, 128, 160, 188, 220, 245}, 0.01},
        {DitherMethod::atkinson, {160, 175, 188, 200}, 0.03},
    };
    for (const Case& c : cases) {
        for (int grey : c.greys) {
            const auto dots = dither(c.method, flat(203, 150, static_cast<std::uint8_t>(grey)));
            EXPECT_NEAR(blankShare(dots, 0, 203), linearLight(grey), c.tolerance)
                << ditherMethodName(c.method) << " at grey " << grey;
        }
    }
    double rampLight = 0;
    for (int grey = 0; grey < 256; ++grey) {
        rampLight += linearLight(grey) / 256;
    }
    EXPECT_NEAR(blankShare(dither(DitherMethod::floydSteinberg, ramp(200)), 0, 256), rampLight,
                0.01);
    EXPECT_NEAR(blankShare(dither(DitherMethod::atkinson, ramp(200)), 0, 256), rampLight, 0.03);
    // Shadows print darker with Atkinson than with Floyd-Steinberg, highlights lighter.
    const auto share = [](DitherMethod method, int grey) {
        return blankShare(dither(method, flat(203, 150, static_cast<std::uint8_t>(grey))), 0, 203);
    };
    EXPECT_LT(share(DitherMethod::atkinson, 120), share(DitherMethod::floydSteinberg, 120));
    EXPECT_GT(share(DitherMethod::atkinson, 230), share(DitherMethod::floydSteinberg, 230));
}

// Widths that leave part of the last byte unused, and rows with nothing to dither.
TEST(Dithering, EdgesAndPaddingStayClean) {
    for (DitherMethod method : allMethods) {
        for (int width : {1, 7, 9, 17}) {
            const auto dots = dither(method, flat(width, 20, 0));
            EXPECT_EQ(blankShare(dots, 0, width), 0.0) << width;
            EXPECT_EQ(blankShare(dither(method, flat(width, 20, 255)), 0, width), 1.0) << width;
        }
    }
}

TEST(Dithering, RasterCommandDithersAfterScaling) {
    // A mid grey picture twice the printed width: the command keeps the raster layout and
    // leaves about as many dots blank as the grey's linear light.
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(qRgb(180, 180, 180));
    for (DitherMethod method : {DitherMethod::floydSteinberg, DitherMethod::atkinson}) {
        const Bytes command = RasterImagePrint::command(picture, 200, method);
        ASSERT_EQ(command.size(), 8u + 25u * 50u + 1u);
        EXPECT_EQ(command[4], 25);
        EXPECT_EQ(command[6], 50);
        EXPECT_EQ(command.back(), 0x0A);
        int printed = 0;
        for (std::size_t i = 8; i + 1 < command.size(); ++i) {
            printed += std::popcount(command[i]);
        }
        EXPECT_NEAR(1.0 - printed / (200.0 * 50.0), linearLight(180), 0.02)
            << ditherMethodName(method);
    }
}
