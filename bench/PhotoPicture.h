/*
 * Makes a repeatable grey photo-like RGB32 picture: a fixed-seed step per pixel adds noise of
 * -32..31 to the average of a horizontal ramp and a 256-row vertical ramp, clamped to 0..255.
 */
#pragma once

#include <QImage>

#include <algorithm>
#include <cstdint>

/// A photo-like picture (gradients with grain), so about half the dots print.
inline QImage photoPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t state = 4242;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 26) - 32;
            const int grey = std::clamp((x * 255 / width + y % 256) / 2 + noise, 0, 255);
            line[x] = qRgb(grey, grey, grey);
        }
    }
    return image;
}
