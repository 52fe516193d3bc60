#include "RasterImagePrint.h"
#include "CommandsTestSupport.h"
#include "RasterImageCommand.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

using namespace CommandsTestSupport;

namespace {

const std::string sizeMessage = "图片尺寸超出 ESC/POS 光栅指令范围";

QImage filled(int width, int height, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

QImage white(int width, int height) {
    return filled(width, height, qRgb(255, 255, 255));
}

struct Layout {
    int bytesPerRow;
    int rows;
};

// Reads the header and checks that the size matches it exactly, with the closing line feed.
Layout layoutOf(const Bytes& command) {
    if (command.size() < 9) {
        ADD_FAILURE() << "command too short: " << command.size();
        return {0, 0};
    }
    EXPECT_EQ(hexOf(Bytes(command.begin(), command.begin() + 4)), "1D 76 30 00");
    const Layout layout{command[4] | command[5] << 8, command[6] | command[7] << 8};
    EXPECT_EQ(command.size(), 8u + static_cast<std::size_t>(layout.bytesPerRow) * layout.rows + 1);
    EXPECT_EQ(command.back(), 0x0A);
    return layout;
}

Bytes dataOf(const Bytes& command) {
    return Bytes(command.begin() + 8, command.end() - 1);
}

bool allZero(const Bytes& data) {
    return std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(RasterImagePrint, SmallPictureIsNotEnlarged) {
    const Bytes command = RasterImagePrint::command(white(100, 50), 384);
    EXPECT_EQ(command.size(), 659u);
    EXPECT_EQ(hexOf(Bytes(command.begin(), command.begin() + 8)), "1D 76 30 00 0D 00 32 00");
    EXPECT_TRUE(allZero(dataOf(command)));
    EXPECT_EQ(command.back(), 0x0A);
}

struct SizeCase {
    const char* name;
    int width, height;
    std::int64_t maxWidth;
    int bytesPerRow, rows;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class RasterSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RasterSize, ScalesDownAndRoundsHalvesUp) {
    const SizeCase& c = GetParam();
    const Layout layout = layoutOf(RasterImagePrint::command(white(c.width, c.height), c.maxWidth));
    EXPECT_EQ(layout.bytesPerRow, c.bytesPerRow);
    EXPECT_EQ(layout.rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    RasterImagePrint, RasterSize,
    ::testing::Values(SizeCase{"Wide", 1000, 10, 384, 48, 4},         // 3.84 rows
                      SizeCase{"OneRowAtLeast", 1000, 1, 384, 48, 1}, // 0.384 rows
                      SizeCase{"TwoAndAHalf", 4, 5, 2, 1, 3},
                      SizeCase{"FourAndAHalf", 4, 9, 2, 1, 5},
                      SizeCase{"OneAndAHalf", 4, 3, 2, 1, 2},
                      SizeCase{"JustBelowHalf", 1000, 13, 384, 48, 5}, // 4.992
                      SizeCase{"HalfOfOne", 2, 1, 1, 1, 1},
                      SizeCase{"MaxWidthAboveSource", 9, 3, 10000, 2, 3},
                      SizeCase{"WidestAccepted", 2040, 2, 2040, 255, 2},
                      SizeCase{"TooWideScaledTo384", 2041, 20, 384, 48, 4}, // 3.763
                      SizeCase{"TallestAccepted", 1, 65535, 384, 1, 65535},
                      SizeCase{"RoundsToTheTallest", 2, 131069, 1, 1, 65535}), // 65534.5
    CaseName());

TEST(RasterImagePrint, RefusesWhatTheCommandCannotCarry) {
    EXPECT_TRUE(failsWithInvalidArgument([] { RasterImagePrint::command(white(2041, 1), 2041); },
                                         sizeMessage));
    EXPECT_TRUE(failsWithInvalidArgument([] { RasterImagePrint::command(white(2041, 1), 5000); },
                                         sizeMessage));
    EXPECT_TRUE(failsWithInvalidArgument([] { RasterImagePrint::command(white(1, 65536), 384); },
                                         sizeMessage));
    // 65535.5 rows round to 65536.
    EXPECT_TRUE(failsWithInvalidArgument([] { RasterImagePrint::command(white(2, 131071), 1); },
                                         sizeMessage));
}

TEST(RasterImagePrint, UnreadablePictureIsReportedFirst) {
    const std::string widthMessage = "图片打印宽度必须大于 0";
    for (const std::int64_t maxWidth :
         {std::int64_t{384}, std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
        EXPECT_TRUE(failsWithInvalidArgument(
            [maxWidth] { RasterImagePrint::command(QImage(), maxWidth); }, "无法读取图片"))
            << maxWidth;
    }
    for (const std::int64_t maxWidth : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
        EXPECT_TRUE(failsWithInvalidArgument(
            [maxWidth] { RasterImagePrint::command(white(10, 10), maxWidth); }, widthMessage))
            << maxWidth;
        // The width check also comes before the size check.
        EXPECT_TRUE(failsWithInvalidArgument(
            [maxWidth] { RasterImagePrint::command(white(3000, 1), maxWidth); }, widthMessage));
    }
}

TEST(RasterImagePrint, WhiteAndTransparentPrintNothing) {
    const QImage pictures[] = {
        white(50, 20),
        filled(50, 20, qRgba(0, 0, 0, 0), QImage::Format_ARGB32),
        filled(50, 20, qRgba(0, 0, 0, 0), QImage::Format_ARGB32_Premultiplied),
        // Black colour channels under zero alpha: transparency wins.
        [] {
            QImage image(50, 20, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            return image;
        }(),
    };
    for (const QImage& picture : pictures) {
        const Bytes command = RasterImagePrint::command(picture, 384);
        EXPECT_EQ(layoutOf(command).rows, 20);
        EXPECT_TRUE(allZero(dataOf(command))) << picture.format();
    }
    // Scaled down, transparency still ends up white.
    const Bytes scaled =
        RasterImagePrint::command(filled(1000, 500, qRgba(0, 0, 0, 0), QImage::Format_ARGB32), 384);
    EXPECT_TRUE(allZero(dataOf(scaled)));
}

TEST(RasterImagePrint, BlackPrintsEveryDotAndNothingPastTheWidth) {
    const Bytes command = RasterImagePrint::command(filled(9, 2, qRgb(0, 0, 0)), 384);
    EXPECT_EQ(hexOf(command), "1D 76 30 00 02 00 02 00 FF 80 FF 80 0A");
}

TEST(RasterImagePrint, LeftmostDotIsBitSevenAndRowsRunTopDown) {
    QImage image = white(9, 3);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.setPixel(8, 0, qRgb(0, 0, 0));
    image.setPixel(7, 1, qRgb(0, 0, 0));
    image.setPixel(1, 2, qRgb(0, 0, 0));
    const Bytes command = RasterImagePrint::command(image, 9);
    EXPECT_EQ(hexOf(dataOf(command)), "80 80 01 00 40 00");
}

// One dot per grey value or colour: whether it prints.
struct DotCase {
    const char* name;
    QRgb colour;
    QImage::Format format;
    bool prints;
};

void PrintTo(const DotCase& c, std::ostream* os) {
    *os << c.name;
}

class RasterThreshold : public ::testing::TestWithParam<DotCase> {};

TEST_P(RasterThreshold, DarkerThan160Prints) {
    const DotCase& c = GetParam();
    QImage image(1, 1, c.format);
    if (c.format == QImage::Format_Grayscale8) {
        image.fill(QColor(qRed(c.colour), qRed(c.colour), qRed(c.colour)));
    } else {
        image.fill(QColor::fromRgba(c.colour));
    }
    const Bytes command = RasterImagePrint::command(image, 384);
    EXPECT_EQ(hexOf(dataOf(command)), c.prints ? "80" : "00");
}

INSTANTIATE_TEST_SUITE_P(
    RasterImagePrint, RasterThreshold,
    ::testing::Values(
        DotCase{"Grey159", qRgb(159, 159, 159), QImage::Format_RGB32, true},
        DotCase{"Grey160", qRgb(160, 160, 160), QImage::Format_RGB32, false},
        DotCase{"Grey8Bit159", qRgb(159, 0, 0), QImage::Format_Grayscale8, true},
        DotCase{"Grey8Bit160", qRgb(160, 0, 0), QImage::Format_Grayscale8, false},
        // Luminance weighting, not a plain average: magenta averages 170 but weighs 127.
        DotCase{"Magenta", qRgb(255, 0, 255), QImage::Format_RGB32, true},
        DotCase{"Cyan", qRgb(0, 255, 255), QImage::Format_RGB32, false},
        DotCase{"Yellow", qRgb(255, 255, 0), QImage::Format_RGB32, false},
        DotCase{"Blue", qRgb(0, 0, 255), QImage::Format_RGB32, true},
        // Composed over white: black at alpha 96 is grey 159, at alpha 95 grey 160.
        DotCase{"BlackAlpha96", qRgba(0, 0, 0, 96), QImage::Format_ARGB32, true},
        DotCase{"BlackAlpha95", qRgba(0, 0, 0, 95), QImage::Format_ARGB32, false},
        DotCase{"BlackAlpha96Premultiplied", qRgba(0, 0, 0, 96),
                QImage::Format_ARGB32_Premultiplied, true},
        DotCase{"BlackAlpha95Premultiplied", qRgba(0, 0, 0, 95),
                QImage::Format_ARGB32_Premultiplied, false},
        DotCase{"TransparentBlack", qRgba(0, 0, 0, 0), QImage::Format_ARGB32, false}),
    CaseName());

// Pixels of an opaque format are opaque whatever their unused top byte holds; a caller's own
// buffer may leave it at zero.
TEST(RasterImagePrint, OpaqueFormatIgnoresTheTopByte) {
    const QRgb pixels[] = {0x00000000u, 0x00FFFFFFu, 0x009F9F9Fu, 0x00A0A0A0u};
    const QImage image(reinterpret_cast<const uchar*>(pixels), 4, 1, QImage::Format_RGB32);
    EXPECT_EQ(hexOf(dataOf(RasterImagePrint::command(image, 384))), "A0");
}

// A caller's premultiplied buffer may hold a channel above its alpha. Such a pixel is lighter
// than white over white, so it prints nothing, on the whole-picture path as on the streaming one
// (where the same grey step runs); it used to wrap round to a dark grey and print.
TEST(RasterImagePrint, OverbrightPremultipliedPixelPrintsNothing) {
    const QRgb pixels[] = {0x80FFFFFFu, 0x80000000u};
    const QImage image(reinterpret_cast<const uchar*>(pixels), 2, 1,
                       QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(hexOf(dataOf(RasterImagePrint::command(image, 384))), "40");
}

// Scaling averages neighbouring pixels: black and white columns whose phase flips half way
// become an even grey everywhere, where picking one pixel of each pair would leave half of
// the picture white.
TEST(RasterImagePrint, ScalingIsSmooth) {
    QImage image(768, 40, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool dark = (x % 2 == 0) == (x < 384);
            image.setPixel(x, y, dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    }
    const Bytes command = RasterImagePrint::command(image, 384);
    const Layout layout = layoutOf(command);
    EXPECT_EQ(layout.bytesPerRow, 48);
    EXPECT_EQ(layout.rows, 20);
    const Bytes data = dataOf(command);
    const auto full = std::count(data.begin(), data.end(), 0xFF);
    EXPECT_EQ(full, static_cast<long>(data.size()))
        << hexOf(Bytes(data.begin(), data.begin() + 48));
}

TEST(RasterImagePrint, EveryPixelFormatGivesTheSameDots) {
    QImage reference(37, 11, QImage::Format_ARGB32);
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            const int grey = (x * 37 + y * 101) % 256;
            reference.setPixel(x, y, qRgba(grey, grey, grey, 255));
        }
    }
    const Bytes expected = RasterImagePrint::command(reference, 384);
    for (QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888,
          QImage::Format_Grayscale8, QImage::Format_RGBA8888, QImage::Format_RGBA64}) {
        EXPECT_EQ(hexOf(RasterImagePrint::command(reference.convertToFormat(format), 384)),
                  hexOf(expected))
            << format;
    }
    // A scanline stride wider than the row (here 40 bytes for 37 grey pixels) is honoured.
    EXPECT_EQ(reference.convertToFormat(QImage::Format_Grayscale8).bytesPerLine(), 40);
}

// The plain way to build the dots: one premultiplied copy, Qt's smooth scaling, then qGray of
// each pixel laid on white. The builder takes shorter paths for speed; its dots must not differ.
Bytes referenceDots(const QImage& image, int width, int height) {
    QImage picture = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.width() != width || picture.height() != height) {
        picture = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    Bytes dots;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int k = 0; k < (width + 7) / 8; ++k) {
            std::uint8_t value = 0;
            for (int i = 0; i < 8 && 8 * k + i < width; ++i) {
                const QRgb pixel = row[8 * k + i];
                const int white = 255 - qAlpha(pixel);
                if (qGray(qRed(pixel) + white, qGreen(pixel) + white, qBlue(pixel) + white) < 160) {
                    value |= static_cast<std::uint8_t>(0x80 >> i);
                }
            }
            dots.push_back(value);
        }
    }
    return dots;
}

// Noise around the threshold, with every alpha value, so rounding differences would show.
QImage noisePicture(int width, int height, std::uint32_t seed) {
    QImage image(width, height, QImage::Format_ARGB32);
    std::uint32_t state = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grey = 96 + static_cast<int>((state >> 8) % 128);
            const int alpha = static_cast<int>((state >> 16) & 0xFF);
            const int tint = static_cast<int>((state >> 24) % 64) - 32;
            image.setPixel(x, y,
                           qRgba(std::clamp(grey + tint, 0, 255), grey,
                                 std::clamp(grey - tint, 0, 255), alpha));
        }
    }
    return image;
}

TEST(RasterImagePrint, MatchesThePlainConversionForEveryFormatAndScale) {
    const QImage source = noisePicture(203, 61, 7);
    const QImage opaqueSource = source.convertToFormat(QImage::Format_RGB32);
    const struct {
        const QImage* picture;
        QImage::Format format;
    } inputs[] = {
        {&source, QImage::Format_ARGB32},           {&source, QImage::Format_ARGB32_Premultiplied},
        {&source, QImage::Format_RGBA8888},         {&source, QImage::Format_RGBA64},
        {&opaqueSource, QImage::Format_RGB32},      {&opaqueSource, QImage::Format_RGB888},
        {&opaqueSource, QImage::Format_Grayscale8}, {&opaqueSource, QImage::Format_Indexed8},
    };
    for (const auto& input : inputs) {
        const QImage picture = input.picture->convertToFormat(input.format);
        for (const int maxWidth : {1000, 203, 202, 100, 64, 9, 1}) {
            const int width = std::min(maxWidth, 203);
            const int height = std::max(1, static_cast<int>(std::lround(61.0 * width / 203)));
            const Bytes command = RasterImagePrint::command(picture, maxWidth);
            EXPECT_EQ(hexOf(dataOf(command)), hexOf(referenceDots(picture, width, height)))
                << "format " << input.format << ", maxWidth " << maxWidth;
        }
    }
}

// Straight pixels are premultiplied by the builder itself, one channel at a time; Qt's own
// conversion is the reference. Every alpha meets every channel value, and error diffusion carries
// each grey value into the dots around it, so a single rounding step off shows in the bytes.
TEST(RasterImagePrint, StraightAlphaGreysAsQtsPremultipliedConversion) {
    QImage straight(256, 256, QImage::Format_ARGB32);
    for (int alpha = 0; alpha < 256; ++alpha) {
        auto* line = reinterpret_cast<QRgb*>(straight.scanLine(alpha));
        for (int value = 0; value < 256; ++value) {
            line[value] = qRgba(value, 255 - value, (value * 7) % 256, alpha);
        }
    }
    const QImage premultiplied = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (DitherMethod method :
         {DitherMethod::threshold, DitherMethod::floydSteinberg, DitherMethod::atkinson}) {
        EXPECT_EQ(RasterImagePrint::command(straight, 256, method),
                  RasterImagePrint::command(premultiplied, 256, method));
    }
}

} // namespace
