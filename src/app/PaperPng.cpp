/*
 * Turns a preview paper image into PNG bytes. encode first tries a packed, indexed PNG via
 * libspng. That path needs an 8-bit indexed image whose palette has at most 16 colours.
 * bitDepthFor picks the bits per pixel, and packedRows squeezes each 8-bit index into that many
 * bits. When the image does not qualify, or libspng fails at any step, encode falls back to Qt's
 * own PNG writer through an in-memory buffer.
 */
#include "PaperPng.h"

#include <QBuffer>

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace PaperPng {
namespace {

/// 1, 2 or 4 bits a pixel for a palette of this size; 0 when it needs more.
int bitDepthFor(qsizetype colours) {
    // Example: a palette of 3 colours gives 2 bits and 16 gives 4, while 17 gives 0, which sends
    // encode to Qt's writer. An empty palette also gives 1.
    if (colours <= 2) {
        return 1;
    }
    if (colours <= 4) {
        return 2;
    }
    return colours <= 16 ? 4 : 0;
}

/// The rows packed to `depth` bits a pixel, leftmost pixel in the high bits, each row whole bytes.
std::vector<std::uint8_t> packedRows(const QImage& paper, int depth) {
    const int perByte = 8 / depth;
    const int width = paper.width();
    // The stride is rounded up. Example: width 10 at depth 2 packs 4 pixels a byte, so the stride
    // is 3 bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) + perByte - 1) / perByte;
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(paper.height()));
    for (int y = 0; y < paper.height(); ++y) {
        const std::uint8_t* in = paper.constScanLine(y);
        std::uint8_t* out = rows.data() + stride * static_cast<std::size_t>(y);
        const int whole = width / perByte;
        for (int k = 0; k < whole; ++k, in += perByte) {
            unsigned byte = 0;
            for (int i = 0; i < perByte; ++i) {
                // Each index is shifted in above the previous ones, so the first pixel ends in the
                // highest bits. This relies on every index fitting in `depth` bits.
                byte = (byte << depth) | in[i];
            }
            out[k] = static_cast<std::uint8_t>(byte);
        }
        // In the width 10, depth 2 example, two whole bytes take 8 pixels and `left` is 2. Those
        // two pixels fill the top 4 bits of the third byte, and the unused low bits are zero.
        if (const int left = width - whole * perByte; left > 0) {
            unsigned byte = 0;
            for (int i = 0; i < perByte; ++i) {
                byte = (byte << depth) | (i < left ? in[i] : 0u);
            }
            out[whole] = static_cast<std::uint8_t>(byte);
        }
    }
    return rows;
}

QByteArray encodeIndexed(const QImage& paper, int depth) {
    const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> context(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                 spng_ctx_free);
    if (!context) {
        return {};
    }
    spng_ctx* png = context.get();
    spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1);
    // Dots compress well as they are; filtering and hard compression cost more than they save.
    spng_set_option(png, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(paper.width());
    header.height = static_cast<std::uint32_t>(paper.height());
    header.bit_depth = static_cast<std::uint8_t>(depth);
    header.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte palette{};
    const QList<QRgb> colours = paper.colorTable();
    palette.n_entries = static_cast<std::uint32_t>(colours.size());
    for (qsizetype i = 0; i < colours.size(); ++i) {
        palette.entries[i] = {static_cast<std::uint8_t>(qRed(colours[i])),
                              static_cast<std::uint8_t>(qGreen(colours[i])),
                              static_cast<std::uint8_t>(qBlue(colours[i])), 255};
    }
    const std::vector<std::uint8_t> rows = packedRows(paper, depth);
    // A failure at any step gives an empty array, which encode takes as the cue to use Qt's writer
    // instead.
    if (spng_set_ihdr(png, &header) != 0 || spng_set_plte(png, &palette) != 0 ||
        spng_encode_image(png, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) {
        return {};
    }
    int error = 0;
    std::size_t length = 0;
    const std::unique_ptr<void, void (*)(void*)> buffer(spng_get_png_buffer(png, &length, &error),
                                                        std::free);
    if (!buffer || error != 0) {
        return {};
    }
    // The bytes are copied into the QByteArray before `buffer` releases the libspng allocation
    // with std::free.
    return QByteArray(static_cast<const char*>(buffer.get()), static_cast<qsizetype>(length));
}

} // namespace

QByteArray encode(const QImage& paper) {
    // A null image skips the indexed path. It then reaches QImage::save, whose failure also yields
    // an empty array.
    if (paper.format() == QImage::Format_Indexed8 && !paper.isNull()) {
        if (const int depth = bitDepthFor(paper.colorTable().size()); depth != 0) {
            if (QByteArray png = encodeIndexed(paper, depth); !png.isEmpty()) {
                return png;
            }
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    return paper.save(&buffer, "PNG") ? png : QByteArray();
}

} // namespace PaperPng
