#include "PaperPng.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

/// Paper of `colours` palette entries (white, black, then note colours), every entry used.
QImage paper(int colours, int width, int height) {
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> palette = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
    for (int i = 2; i < colours; ++i) {
        palette.push_back(qRgb(200, i * 7 % 256, 40));
    }
    image.setColorTable(palette);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, static_cast<uint>((x * 7 + y * 3) % colours));
        }
    }
    return image;
}

/// The bit depth a PNG file's header gives.
int bitDepth(const QByteArray& png) {
    return static_cast<unsigned char>(png.at(24));
}

// Every pixel comes back as it was, at the least depth the palette allows, for widths that do
// and do not fill the last byte of a row.
TEST(PaperPng, WritesThePaperAtTheLeastBitDepthAndReadsBackTheSame) {
    struct Case {
        int colours;
        int width;
        int depth;
    };
    const Case cases[] = {{2, 384, 1}, {2, 13, 1}, {3, 21, 2},  {4, 7, 2},
                          {5, 33, 4},  {16, 9, 4}, {17, 11, 8}, {40, 384, 8}};
    for (const Case& c : cases) {
        const QImage original = paper(c.colours, c.width, 5);
        const QByteArray png = PaperPng::encode(original);
        ASSERT_GT(png.size(), 24) << c.colours;
        EXPECT_EQ(bitDepth(png), c.depth) << c.colours << " colours";
        const QImage read = QImage::fromData(png, "PNG");
        ASSERT_EQ(read.size(), original.size()) << c.colours;
        EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32),
                  original.convertToFormat(QImage::Format_RGB32))
            << c.colours << " colours, " << c.width << " wide";
    }
}

TEST(PaperPng, TrueColourPaperGoesThroughQtsWriter) {
    QImage label(30, 10, QImage::Format_RGB32);
    label.fill(qRgb(10, 200, 30));
    const QImage read = QImage::fromData(PaperPng::encode(label), "PNG");
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), label);
}

} // namespace
