/*
 * Checks the path that turns picture bytes into a raster print job. Damaged, cut or non-picture
 * input must fail with a PrinterError naming the file, very large photos must still print, and the
 * row-by-row decoders must give exactly the bytes of decoding the whole picture with QImage and
 * handing it to RasterImagePrint::command. Pictures are built in memory by the jpeg, png and gif
 * encoders, filled by row makers from noise or patterns, and opened through the one shared
 * qtPictures object. The formats table drives both the comparison with the whole-picture path and
 * the check of PNG rows against Qt's pixels.
 */
#include "PictureJob.h"
#include "PictureEncoders.h"
#include "PrinterError.h"
#include "QtPictures.h"
#include "RasterImageCommand.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using namespace PictureEncoders;

namespace {

// Formats without a decoder of ours, and the pictures Qt draws, go to Qt's readers here as in the
// window.
QtPictureFormats qtPictures;

// Every test opens pictures through these wrappers, so all of them use the same qtPictures
// formats.
Bytes rasterJobOf(std::span<const std::uint8_t> bytes, std::int64_t maxWidth,
                  const std::string& name) {
    return Imaging::rasterJob(bytes, maxWidth, name, qtPictures);
}

Imaging::Picture openBytes(std::span<const std::uint8_t> bytes, const std::string& name) {
    return Imaging::Picture::openBytes(bytes, name, qtPictures);
}

Imaging::Picture openFile(const std::string& path) {
    return Imaging::Picture::openFile(path, qtPictures);
}

// Returns the PrinterError that run throws, or nothing if it returns; any other exception is not
// caught here and so fails the test.
std::optional<PrinterError> errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const PrinterError& error) {
        return error;
    }
    return std::nullopt;
}

std::string messageOf(const std::function<void()>& run) {
    const std::optional<PrinterError> error = errorOf(run);
    // A run that succeeds reads as (no error), so a failed expectation prints that beside the
    // expected message.
    return error ? error->message() : "(no error)";
}

Bytes photoJpeg(int width, int height, int components = 3, bool progressive = false) {
    return jpeg(
        width, height, components,
        [&](int y, std::uint8_t* row) {
            // Samples are interleaved, so byte x is component x % components of pixel x /
            // components.
            for (int x = 0; x < width * components; ++x) {
                row[x] = noise(x / components, y, x % components);
            }
        },
        90, progressive);
}

Bytes photoPng(int width, int height, int colourType, int bitDepth, bool interlaced = false) {
    // PNG colour types 0, 2, 4 and 6 hold grey, RGB, grey with alpha and RGBA.
    const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
    // Only depths 8 and 16 are used, giving one or two bytes per sample.
    const int bytesPerSample = bitDepth / 8;
    return png(
        width, height, colourType, bitDepth,
        [&](int y, std::uint8_t* row) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < channels; ++c) {
                    const bool isAlpha = (colourType == 4 && c == 1) || (colourType == 6 && c == 3);
                    // Alpha in bands: opaque, transparent and every value between.
                    const std::uint8_t value =
                        isAlpha ? static_cast<std::uint8_t>(x < width / 3 ? 255 : (x * 255) / width)
                                : noise(x, y, c);
                    // A 16-bit sample is written high byte first, as PNG stores it.
                    std::uint8_t* sample = row + (x * channels + c) * bytesPerSample;
                    sample[0] = value;
                    if (bytesPerSample == 2) {
                        sample[1] = noise(y, x, c); // low byte: rounding shows
                    }
                }
            }
        },
        {}, interlaced);
}

// Declared ahead because the early tests use them; the definitions sit beside the formats table.
std::vector<QRgb> greyPalette(bool withAlpha);
RowMaker paletteRows(int width);

// 1. Damaged data fails the job with the file's name.

TEST(PictureJob, DamagedJpegIsRefused) {
    Bytes bytes = photoJpeg(300, 200);
    const Bytes good = rasterJobOf(bytes, 384, "good.jpg");
    // 300 dots fit under 384, so no scaling: 38 bytes a row (300 / 8 = 37.5 rounded up) for 200
    // rows, between an 8-byte header and one closing byte.
    EXPECT_EQ(good.size(), 8u + 38u * 200u + 1u);
    // 40 bytes of the entropy-coded data overwritten.
    for (std::size_t i = 0; i < 40; ++i) {
        bytes[bytes.size() / 2 + i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    EXPECT_EQ(messageOf([&] { rasterJobOf(bytes, 384, "photo.jpg"); }),
              "图片数据已损坏：photo.jpg");
}

// A GIF's graphic control extension is one block of four bytes. Found by fuzzing: one whose
// terminator is missing runs into the next extension's blocks, which giflib hands over as more
// control blocks (one of them naming a transparent colour) while Qt's reader stops after the
// first; the two printed different dots. Such a picture is refused.
TEST(PictureJob, DamagedGifControlExtensionIsRefusedOnBothPaths) {
    // A fixed damaged GIF, carried as base64 so the test needs no fixture file.
    const QByteArray fuzzed = QByteArray::fromBase64(
        "R0lGODlhEAAIAPAAAAAAAGZmZiH5BAAAIf8LSW1hZ2VNYWdpY2sOO4ABAGE9MC40NTQ1NDUALAAAAAAQAAgAAAIQhG"
        "+hq4jM3IFLJoqz3rznAgA=");
    // A sound 16 x 8 GIF with transparency 3, as in TransparentGif, whose control extension the
    // edits below damage.
    const Bytes sound = gif(16, 8, greyPalette(false), paletteRows(16), 3);
    // 21 F9 04 opens a GIF graphic control extension with its block size of four.
    const std::uint8_t introducer[] = {0x21, 0xF9, 0x04};
    const auto control =
        std::search(sound.begin(), sound.end(), std::begin(introducer), std::end(introducer));
    ASSERT_NE(control, sound.end());
    const auto at = static_cast<std::size_t>(control - sound.begin());
    Bytes longer = sound; // a second block after the four bytes
    // at + 7 is past the three opening bytes and the four data bytes, where the terminator stood;
    // the inserted bytes are a block of length 2 in front of it.
    longer.insert(longer.begin() + static_cast<long>(at + 7), {0x02, 0x01, 0x02});
    Bytes shorter = sound; // three bytes instead of four
    // The size byte becomes 3 and the fourth data byte is removed, so the terminator follows three
    // data bytes.
    shorter[at + 2] = 0x03;
    shorter.erase(shorter.begin() + static_cast<long>(at + 6));
    const struct {
        const char* name;
        Bytes bytes;
    } pictures[] = {
        {"fuzzed.gif", Bytes(fuzzed.begin(), fuzzed.end())},
        {"longer.gif", longer},
        {"shorter.gif", shorter},
    };
    // The untouched picture must print, so only the edits cause the refusals below.
    ASSERT_NO_THROW(rasterJobOf(sound, 384, "sound.gif"));
    for (const auto& picture : pictures) {
        const std::string refused = std::string("图片数据已损坏：") + picture.name;
        EXPECT_EQ(messageOf([&] { rasterJobOf(picture.bytes, 384, picture.name); }), refused);
    }
}

TEST(PictureJob, TruncatedPicturesAreRefused) {
    const struct {
        const char* name;
        Bytes bytes;
    } pictures[] = {
        {"cut.png", photoPng(300, 200, 2, 8)},
        {"cut-rgba.png", photoPng(300, 200, 6, 8)},
        {"cut-interlaced.png", photoPng(300, 200, 2, 8, true)},
        {"cut.jpg", photoJpeg(300, 200)},
        {"cut-progressive.jpg", photoJpeg(300, 200, 3, true)},
        {"cut.gif", gif(300, 200, {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(90, 90, 90)},
                        [](int y, std::uint8_t* row) {
                            for (int x = 0; x < 300; ++x) {
                                row[x] = static_cast<std::uint8_t>(noise(x, y, 0) % 3);
                            }
                        })},
    };
    for (const auto& picture : pictures) {
        ASSERT_NO_THROW(rasterJobOf(picture.bytes, 384, picture.name)) << picture.name;
        // Each picture is cut at three points, the last keeping all but its final 2 percent.
        for (const double kept : {0.3, 0.7, 0.98}) {
            const Bytes cut(
                picture.bytes.begin(),
                picture.bytes.begin() +
                    static_cast<long>(static_cast<double>(picture.bytes.size()) * kept));
            EXPECT_EQ(messageOf([&] { rasterJobOf(cut, 384, picture.name); }),
                      std::string("图片数据已损坏：") + picture.name)
                << kept;
        }
    }
}

// Random damage anywhere (header, palette, pixel data) either still decodes or fails with a
// PrinterError; the sanitizer build catches any read outside the buffers.
TEST(PictureJob, RandomDamageNeverEscapesAsAnythingButAPrinterError) {
    const Bytes pictures[] = {
        photoPng(37, 21, 6, 8),
        photoPng(37, 21, 2, 16),
        png(37, 21, 3, 8, paletteRows(37), greyPalette(true)),
        photoJpeg(37, 21),
        photoJpeg(37, 21, 1, true),
        gif(37, 21, greyPalette(false), paletteRows(37), 2),
        gif(37, 21, greyPalette(false), paletteRows(37), -1, true),
    };
    // A fixed seed, so every run damages the same bytes and a failure repeats.
    std::uint32_t state = 2024;
    const auto next = [&state] {
        // A linear congruential step, wrapping modulo 2^32 through unsigned overflow; the low 8
        // bits, which repeat with short periods, are dropped.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int refused = 0;
    for (const Bytes& picture : pictures) {
        for (int attempt = 0; attempt < 150; ++attempt) {
            Bytes damaged = picture;
            // One to four bytes change per attempt.
            const int changes = 1 + static_cast<int>(next() % 4);
            for (int i = 0; i < changes; ++i) {
                damaged[next() % damaged.size()] = static_cast<std::uint8_t>(next());
            }
            if (next() % 4 == 0) {
                // In about a quarter of attempts the file is also cut, possibly to nothing.
                damaged.resize(next() % damaged.size());
            }
            // At width 5 the 37-dot pictures must be scaled down, a second path through the raster
            // builder.
            for (const std::int64_t width : {std::int64_t{384}, std::int64_t{5}}) {
                try {
                    rasterJobOf(damaged, width, "x");
                } catch (const PrinterError&) {
                    ++refused;
                }
            }
        }
    }
    // At least one refusal shows the damage reached the decoders; any exception other than
    // PrinterError escapes the try and fails the test.
    EXPECT_GT(refused, 0);
}

// Bytes that are no picture, empty input and a missing file give the open message, not the
// damaged-data one.
TEST(PictureJob, WhatIsNoPictureCannotBeOpened) {
    const std::string text = "hello";
    const Bytes bytes(text.begin(), text.end());
    EXPECT_EQ(messageOf([&] { rasterJobOf(bytes, 384, "text.png"); }), "无法打开图片：text.png");
    EXPECT_EQ(messageOf([&] { rasterJobOf({}, 384, "empty.png"); }), "无法打开图片：empty.png");
    EXPECT_EQ(messageOf([] { openFile("/nonexistent/x.png"); }),
              "无法打开图片：/nonexistent/x.png");
}

// 2. Real photos: far beyond Qt's old 128 MiB limit, decoded in rows (JPEGs at reduced size).

struct Layout {
    int bytesPerRow;
    int rows;
};

Layout layoutOf(const Bytes& command) {
    EXPECT_GE(command.size(), 9u);
    // Bytes 4 and 5 hold the width in bytes and bytes 6 and 7 the row count, each low byte first;
    // the size check then needs exactly header, rows and one closing byte.
    const Layout layout{command[4] | command[5] << 8, command[6] | command[7] << 8};
    EXPECT_EQ(command.size(), 8u + static_cast<std::size_t>(layout.bytesPerRow) * layout.rows + 1);
    return layout;
}

// Large pictures get a cheap pattern: the test is about their size.
const RowMaker stripes = [](int y, std::uint8_t* row) {
    // Bands of 16 rows alternating between two grey levels; 8000 x 3 bytes covers the widest RGB
    // row used with it.
    std::memset(row, (y / 16) % 2 ? 0x20 : 0xE0, 8000 * 3);
};

TEST(PictureJob, PhoneSizedPhotosPrint) {
    // 8000 x 8000 x 3 = 192 000 000 bytes of samples.
    const Bytes jpeg8000 = jpeg(8000, 8000, 3, stripes, 75);
    Layout layout = layoutOf(rasterJobOf(jpeg8000, 384, "square.jpg"));
    // 384 dots make 48 bytes a row, and the square stays square at 384 rows.
    EXPECT_EQ(layout.bytesPerRow, 48);
    EXPECT_EQ(layout.rows, 384);
    // Wider than the command carries: scaled to 384 by default, at most 2040 when asked.
    layout = layoutOf(rasterJobOf(jpeg8000, 2040, "square.jpg"));
    // 2040 dots are 255 bytes; 2041 would need 256 and is refused with the size message.
    EXPECT_EQ(layout.bytesPerRow, 255);
    EXPECT_EQ(layout.rows, 2040);
    EXPECT_EQ(messageOf([&] { rasterJobOf(jpeg8000, 2041, "square.jpg"); }),
              "图片尺寸超出 ESC/POS 光栅指令范围");

    const Bytes png8000 = png(8000, 6000, 2, 8, stripes);
    layout = layoutOf(rasterJobOf(png8000, 384, "wide.png"));
    EXPECT_EQ(layout.bytesPerRow, 48);
    // 8000 x 6000 scaled to 384 wide gives 6000 x 384 / 8000 = 288 rows.
    EXPECT_EQ(layout.rows, 288);
}

TEST(PictureJob, PicturesBeyondTheBoundAreRefusedWithTheirSize) {
    // pngHeader gives only a header, so 20000 x 20000 is refused before any pixel is read.
    EXPECT_EQ(messageOf([] { rasterJobOf(pngHeader(20000, 20000), 384, "big.png"); }),
              "图片太大（20000 x 20000）：big.png");
    // At the bound the header passes; the missing pixel data is what fails.
    EXPECT_EQ(messageOf([] { rasterJobOf(pngHeader(10000, 10000), 384, "edge.png"); }),
              "图片数据已损坏：edge.png");
}

// 3. Streaming gives the bytes of the whole-picture path: Qt's reader, then the raster builder.

struct Format {
    const char* name;
    std::function<Bytes(int width, int height)> make;
    // The value Picture::streams() must report for this format; the last three entries go through
    // the whole-picture path.
    bool streams;
};

std::vector<QRgb> greyPalette(bool withAlpha) {
    std::vector<QRgb> palette;
    for (int i = 0; i < 16; ++i) {
        // Sixteen colours spread over the channels; withAlpha gives alpha i x 17, from 0 to 255.
        palette.push_back(qRgba(i * 17, 255 - i * 13, (i * 40) % 256, withAlpha ? i * 17 : 255));
    }
    return palette;
}

RowMaker paletteRows(int width) {
    return [width](int y, std::uint8_t* row) {
        for (int x = 0; x < width; ++x) {
            // Indexes 0 to 15 picked by noise, so any colour of the sixteen can appear.
            row[x] = static_cast<std::uint8_t>(noise(x, y, 1) % 16);
        }
    };
}

QImage qtNoise(int width, int height) {
    // Format_RGB32 has no alpha, so the files Qt writes from it hold opaque pixels.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(noise(x, y, 0), noise(x, y, 1), noise(x, y, 2)));
        }
    }
    return image;
}

const Format formats[] = {
    {"GreyPng", [](int w, int h) { return photoPng(w, h, 0, 8); }, true},
    {"RgbPng", [](int w, int h) { return photoPng(w, h, 2, 8); }, true},
    {"RgbaPng", [](int w, int h) { return photoPng(w, h, 6, 8); }, true},
    {"GreyAlphaPng", [](int w, int h) { return photoPng(w, h, 4, 8); }, true},
    {"PalettePng", [](int w, int h) { return png(w, h, 3, 8, paletteRows(w), greyPalette(true)); },
     true},
    {"Rgba16Png", [](int w, int h) { return photoPng(w, h, 6, 16); }, true},
    {"Rgb16Png", [](int w, int h) { return photoPng(w, h, 2, 16); }, true},
    {"Grey16Png", [](int w, int h) { return photoPng(w, h, 0, 16); }, true},
    {"Grey16TransparentPng",
     [](int w, int h) {
         // The last png argument is the grey value drawn transparent; every fifth diagonal carries
         // exactly that value, 0x12 then 0x34, high byte first.
         return png(
             w, h, 0, 16,
             [w](int y, std::uint8_t* row) {
                 for (int x = 0; x < w; ++x) {
                     const bool hole = (x + y) % 5 == 0;
                     row[2 * x] = hole ? 0x12 : noise(x, y, 0);
                     row[2 * x + 1] = hole ? 0x34 : noise(y, x, 1);
                 }
             },
             {}, false, 0x1234);
     },
     true},
    {"GreyTransparentPng",
     [](int w, int h) {
         return png(
             w, h, 0, 8,
             [w](int y, std::uint8_t* row) {
                 for (int x = 0; x < w; ++x) {
                     // The same holes at 8 bits, with grey 40 as the transparent value.
                     row[x] = (x + y) % 5 == 0 ? 40 : noise(x, y, 0);
                 }
             },
             {}, false, 40);
     },
     true},
    {"InterlacedPng", [](int w, int h) { return photoPng(w, h, 6, 8, true); }, true},
    {"QtPng", [](int w, int h) { return qtFile(qtNoise(w, h), "png"); }, true},
    {"Jpeg", [](int w, int h) { return photoJpeg(w, h); }, true},
    {"GreyJpeg", [](int w, int h) { return photoJpeg(w, h, 1); }, true},
    {"ProgressiveJpeg", [](int w, int h) { return photoJpeg(w, h, 3, true); }, true},
    {"QtJpeg", [](int w, int h) { return qtFile(qtNoise(w, h), "jpg", 80); }, true},
    // Qt's reader does not turn a picture by its Exif orientation (here 6, turned right).
    {"ExifTurnedJpeg",
     [](int w, int h) {
         Bytes bytes = photoJpeg(w, h);
         const Bytes exif{0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0,    0,    'I', 'I',
                          0x2A, 0,    8,    0,    0,   0,   1,   0,   0x12, 0x01, 3,   0,
                          1,    0,    0,    0,    6,   0,   0,   0,   0,    0,    0,   0};
         // Inserted after the two-byte start-of-image marker; since the bytes must equal Qt's
         // unturned picture at non-square sizes, streaming leaves the orientation alone too.
         bytes.insert(bytes.begin() + 2, exif.begin(), exif.end());
         return bytes;
     },
     true},
    {"Gif", [](int w, int h) { return gif(w, h, greyPalette(false), paletteRows(w)); }, true},
    {"TransparentGif",
     [](int w, int h) { return gif(w, h, greyPalette(false), paletteRows(w), 3); }, true},
    {"InterlacedGif",
     [](int w, int h) { return gif(w, h, greyPalette(false), paletteRows(w), 5, true); }, false},
    {"SmallFrameGif",
     [](int w, int h) {
         // For w or h of 1, max and min keep the frame size at 1 and its offset at 0.
         return gif(std::max(1, w - 1), std::max(1, h - 1), greyPalette(false),
                    paletteRows(std::max(1, w - 1)), 2, false, std::min(1, w - 1),
                    std::min(1, h - 1), w, h);
     },
     false},
    {"Bmp", [](int w, int h) { return qtFile(qtNoise(w, h), "bmp"); }, false},
};

Bytes reference(const Bytes& bytes, std::int64_t maxWidth) {
    // The whole-picture path: Qt decodes everything, then RasterImagePrint::command builds the
    // job.
    const QImage picture = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
    return RasterImagePrint::command(picture, maxWidth);
}

// The index of the first unequal byte, or the shorter length when one job is a prefix of the
// other.
std::size_t firstDifference(const Bytes& a, const Bytes& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    return i;
}

TEST(PictureJob, StreamingMatchesTheWholePicturePath) {
    // Pictures at their own width (not scaled) and a wide one scaled to each width; 10 x 3 at
    // 9 keeps its height, which Qt scales by drawing.
    const struct {
        int width, height;
        std::int64_t maxWidth;
    } sizes[] = {{1, 23, 384},    {8, 23, 384},     {9, 23, 384},  {384, 31, 384},
                 {2040, 9, 2040}, {2040, 97, 1},    {2040, 97, 8}, {2040, 97, 9},
                 {2040, 97, 384}, {2041, 40, 2040}, {10, 3, 9}};
    for (const Format& format : formats) {
        for (const auto& size : sizes) {
            const Bytes bytes = format.make(size.width, size.height);
            Imaging::Picture picture = openBytes(bytes, "p");
            EXPECT_EQ(picture.streams(), format.streams) << format.name;
            const Bytes streamed = picture.rasterJob(size.maxWidth);
            const Bytes expected = reference(bytes, size.maxWidth);
            EXPECT_EQ(streamed.size(), expected.size());
            // Comparing with == keeps gtest from printing two jobs of thousands of bytes; the
            // message names the first difference instead.
            EXPECT_TRUE(streamed == expected)
                << format.name << " " << size.width << "x" << size.height << " at " << size.maxWidth
                << ": first difference at byte " << firstDifference(streamed, expected) << " of "
                << expected.size();
        }
    }
}

// Our PNG rows are pixel for pixel what Qt's reader gives, in every PNG layout above: 16-bit
// samples included, whose rounding to 8 bits follows Qt's conversion.
TEST(PictureJob, PngRowsHaveQtsPixels) {
    for (const Format& format : formats) {
        // Only entries whose names contain Png are checked, QtPng among them.
        if (std::string_view(format.name).find("Png") == std::string_view::npos) {
            continue;
        }
        const Bytes bytes = format.make(37, 21);
        // Decodes straight from memory through openDecoder, so rows are compared before the raster
        // builder sees them.
        Imaging::MemorySource source(bytes);
        const std::unique_ptr<Imaging::PictureDecoder> decoder = Imaging::openDecoder(source);
        ASSERT_TRUE(decoder) << format.name;
        // Both images are premultiplied ARGB, the layout readRow fills here, so they compare pixel
        // for pixel.
        QImage rows(decoder->width(), decoder->height(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < rows.height(); ++y) {
            decoder->readRow(reinterpret_cast<std::uint32_t*>(rows.scanLine(y)));
        }
        const QImage expected = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()))
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(rows == expected) << format.name;
    }
}

// Found by fuzzing: a PNG whose tEXt chunk is damaged kept Qt's reader busy for seconds. Our
// decoder drops the damaged ancillary chunk and prints the picture at once.
TEST(PictureJob, DamagedTextChunkIsPassedOver) {
    // Only the job size is checked: one row of 48 bytes shows that the damaged chunk did not stop
    // decoding.
    const Bytes job = openFile(QZ_FIXTURES_DIR "/damaged-text-chunk.png").rasterJob(384);
    EXPECT_EQ(job.size(), 8u + 48u * 1u + 1u); // 3000 x 2 scaled to 384 x 1
}

} // namespace
