/*
 * Builds picture files in memory for the tests with libjpeg, libspng, giflib, zlib and Qt, and
 * returns each as Bytes. jpeg(), png() and gif() pull pixels from a RowMaker callback. jpeg() and
 * non-interlaced png() ask for one row at a time, so a very large picture never needs all its rows
 * in memory. Interlaced png() and gif() first collect every row. pngHeader() writes only the start
 * of a PNG whose header claims a size, with no image data after it.
 */
#include "PictureEncoders.h"

#include <QBuffer>
#include <gif_lib.h>
#include <spng.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace PictureEncoders {

// The same (x, y, channel) always gives the same sample, so every run of a test sees identical
// pictures.
std::uint8_t noise(int x, int y, int channel) {
    // Mixes the three coordinates into one 32-bit hash by multiplying and XOR-ing; unsigned
    // arithmetic wraps on overflow, so large coordinates are fine.
    std::uint32_t state = static_cast<std::uint32_t>(x) * 73856093u ^
                          static_cast<std::uint32_t>(y) * 19349663u ^
                          static_cast<std::uint32_t>(channel) * 83492791u;
    // One linear congruential step spreads the hash before its top bits are taken.
    state = state * 1664525u + 1013904223u;
    // Bits 24 to 31 modulo 64, less 32, give grain in [-32, 31].
    const int grain = static_cast<int>((state >> 24) % 64) - 32;
    // A diagonal ramp that wraps every 256, offset per channel; e.g. x=10, y=5, channel 0 gives
    // base 40, and grain -32 then gives 8.
    const int base = (x * 3 + y * 2 + channel * 50) % 256;
    return static_cast<std::uint8_t>(std::clamp(base + grain, 0, 255));
}

Bytes jpeg(int width, int height, int components, const RowMaker& rows, int quality,
           bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // libjpeg needs the error manager attached before the compressor is created.
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows `buffer` itself and sets `size` when compression finishes; the
    // buffer is freed after the copy below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    // in_color_space must be set before jpeg_set_defaults, which chooses its defaults from it.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    // One scanline of `width * components` bytes, reused for every row.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width * components));
    for (int y = 0; y < height; ++y) {
        rows(y, row.data());
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    // Copies the encoded bytes out before the compressor is destroyed and the library's buffer is
    // freed.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

Bytes png(int width, int height, int colourType, int bitDepth, const RowMaker& rows,
          const std::vector<QRgb>& palette, bool interlaced, int transparentGrey) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    // Collects the encoded file in spng's own buffer, which spng_get_png_buffer hands back below.
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bit_depth = static_cast<std::uint8_t>(bitDepth);
    header.color_type = static_cast<std::uint8_t>(colourType);
    header.interlace_method = interlaced ? 1 : 0;
    spng_set_ihdr(context, &header);
    // For a palette picture, each entry's RGB goes to PLTE and its alpha to tRNS, index for index.
    if (colourType == 3) {
        spng_plte plte{};
        spng_trns trns{};
        plte.n_entries = static_cast<std::uint32_t>(palette.size());
        for (std::size_t i = 0; i < palette.size(); ++i) {
            plte.entries[i] = {static_cast<std::uint8_t>(qRed(palette[i])),
                               static_cast<std::uint8_t>(qGreen(palette[i])),
                               static_cast<std::uint8_t>(qBlue(palette[i])), 0};
            trns.type3_alpha[i] = static_cast<std::uint8_t>(qAlpha(palette[i]));
        }
        trns.n_type3_entries = static_cast<std::uint32_t>(palette.size());
        spng_set_plte(context, &plte);
        spng_set_trns(context, &trns);
    }
    if (colourType == 0 && transparentGrey >= 0) {
        spng_trns trns{};
        trns.gray = static_cast<std::uint16_t>(transparentGrey);
        spng_set_trns(context, &trns);
    }
    // Samples per pixel for each colour type; any type other than 0, 2, 3 or 4 is taken as 6
    // (RGBA).
    const int channels = colourType == 0 || colourType == 3 ? 1
                         : colourType == 2                  ? 3
                         : colourType == 4                  ? 2
                                                            : 4;
    // Bytes per row, rounded up to a whole byte; e.g. width 3 at 1-bit grey gives (3 + 7) / 8 = 1,
    // and width 10 at 16-bit RGB gives 480 bits = 60 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * bitDepth + 7) / 8;
    std::vector<std::uint8_t> whole;
    int status = 0;
    // The interlaced path gathers the whole image and encodes it in one call; the other path uses
    // progressive mode, row by row.
    if (interlaced) {
        whole.resize(rowBytes * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            rows(y, whole.data() + rowBytes * static_cast<std::size_t>(y));
        }
        status = spng_encode_image(context, whole.data(), whole.size(), SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE);
    } else {
        status = spng_encode_image(context, nullptr, 0, SPNG_FMT_PNG,
                                   SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
        std::vector<std::uint8_t> row(rowBytes);
        // spng reports SPNG_EOI after the last row, so the loop treats it like 0 and stops at the
        // first real error.
        for (int y = 0; y < height && (status == 0 || status == SPNG_EOI); ++y) {
            rows(y, row.data());
            status = spng_encode_row(context, row.data(), row.size());
        }
    }
    if (status != 0 && status != SPNG_EOI) {
        spng_ctx_free(context);
        throw std::runtime_error(std::string("png encoding: ") + spng_strerror(status));
    }
    std::size_t size = 0;
    int error = 0;
    // The caller owns the returned buffer, hence the free after the copy.
    auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(context, &size, &error));
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    spng_ctx_free(context);
    return out;
}

Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
    // Signature, then the IHDR chunk's length (13) and type.
    Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    // Bit depth 8, colour type 2, then default compression, filter and no interlace.
    for (const std::uint8_t byte : {8, 2, 0, 0, 0}) { // 8-bit RGB
        out.push_back(byte);
    }
    // The chunk CRC covers the type and data: 4 + 13 = 17 bytes from offset 12; the result is 33
    // bytes with no IDAT or IEND.
    const uLong crc = crc32(0, out.data() + 12, 17);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return out;
}

namespace {
// giflib's write callback: it appends each block to the Bytes passed as UserData to EGifOpen.
int appendGif(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}
} // namespace

Bytes gif(int width, int height, const std::vector<QRgb>& palette, const RowMaker& rows,
          int transparent, bool interlaced, int frameLeft, int frameTop, int screenWidth,
          int screenHeight) {
    Bytes out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, appendGif, &error);
    // Marks the file as GIF89, the version that carries the graphics control extension written for
    // transparency.
    EGifSetGifVersion(file, true);
    // The smallest colour-table exponent, at least 1, whose 2^bits entries hold the palette; e.g.
    // 5 colours give bits 3, a table of 8.
    int bits = 1;
    while ((1 << bits) < static_cast<int>(palette.size())) {
        ++bits;
    }
    ColorMapObject* colours = GifMakeMapObject(1 << bits, nullptr);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        colours->Colors[i] = {static_cast<GifByteType>(qRed(palette[i])),
                              static_cast<GifByteType>(qGreen(palette[i])),
                              static_cast<GifByteType>(qBlue(palette[i]))};
    }
    // A zero screen size means the logical screen is just the frame.
    EGifPutScreenDesc(file, screenWidth ? screenWidth : width, screenHeight ? screenHeight : height,
                      bits, 0, colours);
    if (transparent >= 0) {
        // Packed byte 1 sets the transparent-index flag; the delay is 0 and the last byte is the
        // transparent index.
        const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(transparent)};
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    EGifPutImageDesc(file, frameLeft, frameTop, width, height, interlaced, nullptr);
    std::vector<std::vector<GifPixelType>> lines(
        static_cast<std::size_t>(height),
        std::vector<GifPixelType>(static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        rows(y, lines[static_cast<std::size_t>(y)].data());
    }
    if (interlaced) {
        // GIF's four interlace passes: every 8th row from 0, every 8th from 4, every 4th from 2,
        // then every 2nd from 1; giflib takes lines in this order when the frame is marked
        // interlaced.
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = start; y < height; y += step) {
                EGifPutLine(file, lines[static_cast<std::size_t>(y)].data(), width);
            }
        }
    } else {
        for (auto& line : lines) {
            EGifPutLine(file, line.data(), width);
        }
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(colours);
    return out;
}

// Quality -1 leaves Qt's default; it throws when Qt has no writer for `format`.
Bytes qtFile(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality)) {
        throw std::runtime_error(std::string("Qt cannot write ") + format);
    }
    return Bytes(bytes.begin(), bytes.end());
}

} // namespace PictureEncoders
