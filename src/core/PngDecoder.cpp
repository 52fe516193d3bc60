#include "PictureDecoder.h"

#include <spng.h>

#include <cstring>
#include <memory>
#include <vector>

namespace Imaging {
namespace {

// libspng pulls exactly the bytes it asks for; anything short is the end of the data.
int readExactly(spng_ctx* /*context*/, void* user, void* destination, std::size_t length) {
    auto* source = static_cast<ByteSource*>(user);
    return source->read(static_cast<std::uint8_t*>(destination), length) == length ? 0
                                                                                   : SPNG_IO_EOF;
}

class PngDecoder : public PictureDecoder {
public:
    explicit PngDecoder(ByteSource& source) : owner_(spng_ctx_new(0)), context_(owner_.get()) {
        if (context_ == nullptr) {
            throw std::bad_alloc();
        }
        // Like libpng: a damaged critical chunk is an error, a damaged ancillary one is dropped.
        spng_set_crc_action(context_, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
        spng_set_image_limits(context_, 0x7FFFFFFF, 0x7FFFFFFF);
        spng_set_chunk_limits(context_, 16u << 20, 64u << 20);
        spng_set_png_stream(context_, readExactly, &source);
        spng_ihdr header{};
        check(spng_get_ihdr(context_, &header));
        setStoredSize(static_cast<int>(header.width), static_cast<int>(header.height));
        deep_ = header.bit_depth == 16;
        interlaced_ = header.interlace_method != 0;
        greyType_ = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    }

    void readRow(std::uint32_t* row) override {
        if (!started_) {
            start();
        }
        const std::size_t rowBytes = static_cast<std::size_t>(width()) * (deep_ ? 8 : 4);
        const std::uint8_t* pixels = nullptr;
        if (interlaced_) {
            pixels = whole_.data() + rowBytes * static_cast<std::size_t>(nextRow_);
        } else {
            const int status = spng_decode_row(context_, line_.data(), line_.size());
            if (status != 0 && status != SPNG_EOI) {
                throw PictureFault(PictureFault::Kind::corrupt);
            }
            pixels = line_.data();
        }
        ++nextRow_;
        if (deep_) {
            deepRow(reinterpret_cast<const std::uint16_t*>(pixels), row, width(), grey_);
        } else {
            premultiply(pixels, row, width());
        }
    }

    void finish() override {
        // Reads the chunks after the pixels up to IEND.
        if (!interlaced_) {
            spng_decode_chunks(context_);
        }
    }

private:
    static void check(int status) {
        if (status != 0) {
            throw PictureFault(PictureFault::Kind::corrupt);
        }
    }

    void start() {
        started_ = true;
        spng_trns transparency{};
        const int format = deep_ ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
        std::size_t size = 0;
        check(spng_decoded_image_size(context_, format, &size));
        if (interlaced_) {
            // Passes of an interlaced picture cover the whole picture: keep it all.
            whole_.resize(size);
            check(spng_decode_image(context_, whole_.data(), size, format, SPNG_DECODE_TRNS));
        } else {
            check(spng_decode_image(context_, nullptr, 0, format,
                                    SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
            line_.resize(size / static_cast<std::size_t>(height()));
        }
        // Grey without a transparent value is what Qt reads as 16-bit grey.
        grey_ = greyType_ && spng_get_trns(context_, &transparency) != 0;
    }

    // Straight RGBA to premultiplied ARGB with Qt's rounding (qPremultiply's, which leaves opaque
    // pixels as they are), one channel at a time and without branches, so the compiler runs it
    // on whole vectors: opaque and translucent pictures cost the same here.
    static void premultiply(const std::uint8_t* __restrict pixels, std::uint32_t* __restrict row,
                            int width) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = pixels + 4 * static_cast<std::ptrdiff_t>(x);
            const std::uint32_t alpha = p[3];
            auto scaled = [alpha](std::uint32_t channel) {
                const std::uint32_t product = channel * alpha;
                return (product + (product >> 8) + 0x80) >> 8;
            };
            row[x] = (alpha << 24) | (scaled(p[0]) << 16) | (scaled(p[1]) << 8) | scaled(p[2]);
        }
    }

    // 16-bit samples to 8 bits as Qt converts the format its reader picks for them (16-bit grey
    // without transparency, else 64-bit RGBA): premultiplied at 16 bits, then each channel
    // rounded by dividing by 257.
    static std::uint32_t eightBits(std::uint32_t sample) {
        const std::uint32_t rounded = sample + 128;
        return (rounded - (rounded >> 8)) >> 8;
    }
    static std::uint32_t premultiplied(std::uint32_t channel, std::uint32_t alpha) {
        const std::uint64_t product = static_cast<std::uint64_t>(channel) * alpha;
        return static_cast<std::uint32_t>((product + (product >> 16) + 0x8000) >> 16);
    }
    static void deepRow(const std::uint16_t* samples, std::uint32_t* row, int width, bool grey) {
        for (int x = 0; x < width; ++x) {
            const std::uint16_t* p = samples + 4 * static_cast<std::ptrdiff_t>(x);
            if (grey) {
                const std::uint32_t value = eightBits(p[0]);
                row[x] = opaquePixel(static_cast<int>(value), static_cast<int>(value),
                                     static_cast<int>(value));
                continue;
            }
            const std::uint32_t alpha = p[3];
            std::uint32_t red = p[0];
            std::uint32_t green = p[1];
            std::uint32_t blue = p[2];
            if (alpha == 0) {
                red = green = blue = 0;
            } else if (alpha != 0xFFFF) {
                red = premultiplied(red, alpha);
                green = premultiplied(green, alpha);
                blue = premultiplied(blue, alpha);
            }
            row[x] = (eightBits(alpha) << 24) | (eightBits(red) << 16) | (eightBits(green) << 8) |
                     eightBits(blue);
        }
    }

    struct FreeContext {
        void operator()(spng_ctx* context) const { spng_ctx_free(context); }
    };
    // Frees the context also when the constructor throws.
    std::unique_ptr<spng_ctx, FreeContext> owner_;
    spng_ctx* context_;
    bool deep_ = false;
    bool interlaced_ = false;
    bool greyType_ = false;
    bool grey_ = false;
    bool started_ = false;
    int nextRow_ = 0;
    std::vector<std::uint8_t> line_;
    std::vector<std::uint8_t> whole_;
};

} // namespace

std::unique_ptr<PictureDecoder> openPng(ByteSource& source) {
    return std::make_unique<PngDecoder>(source);
}

} // namespace Imaging
