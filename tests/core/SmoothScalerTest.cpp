/*
 * Checks that Imaging::SmoothScaler, fed source rows one at a time through addRow and closed with
 * finish, gives exactly what QImage::scaled gives with Qt::SmoothTransformation. The scaler hands
 * each destination row to a callback. The test appends these rows to one flat vector, so pixel (x,
 * y) sits at y * dw + x and can be compared with the expected image's scanlines. The inputs are
 * seeded pseudo-random images, in opaque and premultiplied-alpha forms, over a set of size pairs.
 */
#include "SmoothScaler.h"

#include <QImage>
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// A linear congruential generator with the fixed seed 99 makes every run build the same picture.
// Red comes from the state's top byte and green from the next byte; blue follows the position as
// (x * 7 + y) & 0xFF. Alpha takes the third byte only when alpha is asked for, and is 255
// otherwise.
QImage noiseImage(int width, int height, bool alpha) {
    QImage image(width, height, QImage::Format_ARGB32);
    std::uint32_t state = 99;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y,
                           qRgba(static_cast<int>(state >> 24),
                                 static_cast<int>(state >> 16) & 0xFF, (x * 7 + y) & 0xFF,
                                 alpha ? static_cast<int>(state >> 8) & 0xFF : 255));
        }
    }
    // The conversion fixes the pixel layout the scaler reads as 32-bit words: premultiplied ARGB
    // when alpha is set, and RGB32 with an opaque top byte when it is not.
    return image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied
                                       : QImage::Format_RGB32);
}

// The streaming scaler gives Qt's smooth scaling pixel for pixel, for pictures with and
// without alpha and ratios from barely smaller to a single pixel.
TEST(SmoothScaler, MatchesQtSmoothScalingPixelForPixel) {
    // Each tuple is (source width, source height, destination width, destination height). 203x61
    // to 202x60 shrinks by under a pixel, and 203x61 to 1x1 folds everything into one pixel.
    // 50x500 to 7x499 shrinks one axis hard and the other barely.
    const std::tuple<int, int, int, int> sizes[] = {
        {203, 61, 202, 60}, {203, 61, 100, 30}, {203, 61, 9, 3},   {203, 61, 1, 1},
        {2041, 20, 384, 4}, {768, 40, 384, 20}, {50, 500, 7, 499}, {1000, 13, 384, 5},
        {3, 3, 2, 2},       {17, 1000, 16, 3},
    };
    for (const bool alpha : {false, true}) {
        for (const auto& [sw, sh, dw, dh] : sizes) {
            const QImage source = noiseImage(sw, sh, alpha);
            const QImage expected =
                source.scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            std::vector<std::uint32_t> got;
            // The callback gets a pointer to dw pixels and copies them into got at once, so rows
            // end up in the order they are delivered.
            Imaging::SmoothScaler scaler(sw, sh, dw, dh, [&](const std::uint32_t* row) {
                got.insert(got.end(), row, row + dw);
            });
            // Every source row is fed in order. finish() follows the last row, and by then all dh
            // destination rows must have arrived, as the size check requires.
            for (int y = 0; y < sh; ++y) {
                scaler.addRow(reinterpret_cast<const std::uint32_t*>(source.constScanLine(y)));
            }
            scaler.finish();
            ASSERT_EQ(got.size(), static_cast<std::size_t>(dw) * dh);
            int differences = 0;
            for (int y = 0; y < dh; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                for (int x = 0; x < dw; ++x) {
                    // Without alpha only the low 24 colour bits are compared, so the top byte of
                    // opaque output is not checked.
                    const std::uint32_t mask = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
                    differences +=
                        (got[static_cast<std::size_t>(y * dw + x)] & mask) != (line[x] & mask);
                }
            }
            // Mismatches are counted rather than asserted one by one, so each size pair gives a
            // single message with the number of differing pixels.
            EXPECT_EQ(differences, 0)
                << sw << "x" << sh << " to " << dw << "x" << dh << (alpha ? " with alpha" : "");
        }
    }
}

} // namespace
