#include "PictureDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace Imaging {
namespace {

// libjpeg reports fatal errors by a call that must not return; it jumps back to the decoder,
// which throws from C++ code only. Warnings mean damaged data (a cut-off file, a broken
// Huffman code, bytes where a marker belongs): the decoder would print garbage, so they fail
// the picture too. Nothing is printed.
struct Errors : jpeg_error_mgr {
    std::jmp_buf jump;
    bool damaged = false;
};

extern "C" void exitOnError(j_common_ptr info) {
    std::longjmp(static_cast<Errors*>(info->err)->jump, 1);
}

extern "C" void noteMessage(j_common_ptr info, int level) {
    auto* errors = static_cast<Errors*>(info->err);
    // Level -1 is a warning about the data; the remaining ones are trace output.
    if (level < 0 && errors->msg_code != JWRN_JFIF_MAJOR && errors->msg_code != JWRN_ADOBE_XFORM) {
        errors->damaged = true;
    }
}

extern "C" void printNothing(j_common_ptr /*info*/) {}

struct Input : jpeg_source_mgr {
    ByteSource* source = nullptr;
    JOCTET buffer[64 * 1024];
};

extern "C" void initSource(j_decompress_ptr /*info*/) {}

extern "C" boolean fillBuffer(j_decompress_ptr info) {
    auto* input = static_cast<Input*>(info->src);
    std::size_t count = input->source->read(input->buffer, sizeof input->buffer);
    if (count == 0) {
        // Cut short: warn (which marks the data damaged) and end the picture cleanly.
        WARNMS(info, JWRN_JPEG_EOF);
        input->buffer[0] = 0xFF;
        input->buffer[1] = JPEG_EOI;
        count = 2;
    }
    input->next_input_byte = input->buffer;
    input->bytes_in_buffer = count;
    return TRUE;
}

extern "C" void skipData(j_decompress_ptr info, long count) {
    auto* input = static_cast<Input*>(info->src);
    while (count > static_cast<long>(input->bytes_in_buffer)) {
        count -= static_cast<long>(input->bytes_in_buffer);
        fillBuffer(info);
    }
    if (count > 0) {
        input->next_input_byte += count;
        input->bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

extern "C" void termSource(j_decompress_ptr /*info*/) {}

class JpegDecoder : public PictureDecoder {
public:
    explicit JpegDecoder(ByteSource& source) {
        info_.err = jpeg_std_error(&errors_);
        errors_.error_exit = exitOnError;
        errors_.emit_message = noteMessage;
        errors_.output_message = printNothing;
        jpeg_create_decompress(&info_);
        input_.source = &source;
        input_.init_source = initSource;
        input_.fill_input_buffer = fillBuffer;
        input_.skip_input_data = skipData;
        input_.resync_to_restart = jpeg_resync_to_restart;
        input_.term_source = termSource;
        input_.bytes_in_buffer = 0;
        input_.next_input_byte = nullptr;
        info_.src = &input_;
        if (setjmp(errors_.jump) != 0) {
            jpeg_destroy_decompress(&info_);
            throw PictureFault(PictureFault::Kind::corrupt);
        }
        jpeg_read_header(&info_, TRUE);
        if (errors_.damaged) {
            jpeg_destroy_decompress(&info_);
            throw PictureFault(PictureFault::Kind::corrupt);
        }
        // The output Qt's reader asks for: grey stays grey, CMYK comes as it is stored, every
        // other colour space as RGB (here straight into 32-bit pixels).
        switch (info_.jpeg_color_space) {
        case JCS_GRAYSCALE:
            info_.out_color_space = JCS_GRAYSCALE;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            info_.out_color_space = JCS_CMYK;
            break;
        default:
            info_.out_color_space = JCS_EXT_BGRX;
            break;
        }
        setStoredSize(static_cast<int>(info_.image_width), static_cast<int>(info_.image_height));
    }
    ~JpegDecoder() override { jpeg_destroy_decompress(&info_); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    void reduceAbove(int targetWidth, int targetHeight) override {
        for (const unsigned denominator : {8u, 4u, 2u}) {
            info_.scale_num = 1;
            info_.scale_denom = denominator;
            jpeg_calc_output_dimensions(&info_);
            if (static_cast<int>(info_.output_width) > targetWidth &&
                static_cast<int>(info_.output_height) > targetHeight) {
                setSize(static_cast<int>(info_.output_width),
                        static_cast<int>(info_.output_height));
                return;
            }
        }
        info_.scale_denom = 1;
    }

    void readRow(std::uint32_t* row) override {
        if (setjmp(errors_.jump) != 0) {
            throw PictureFault(PictureFault::Kind::corrupt);
        }
        if (!started_) {
            started_ = true;
            jpeg_start_decompress(&info_);
            samples_.resize(static_cast<std::size_t>(info_.output_width) *
                            static_cast<std::size_t>(info_.output_components));
        }
        const bool bgrx = info_.out_color_space == JCS_EXT_BGRX;
        JSAMPROW target = bgrx ? reinterpret_cast<JSAMPROW>(row) : samples_.data();
        if (jpeg_read_scanlines(&info_, &target, 1) != 1 || errors_.damaged) {
            throw PictureFault(PictureFault::Kind::corrupt);
        }
        const int count = width();
        if (info_.out_color_space == JCS_GRAYSCALE) {
            for (int x = 0; x < count; ++x) {
                row[x] = opaquePixel(samples_[x], samples_[x], samples_[x]);
            }
        } else if (info_.out_color_space == JCS_CMYK) {
            // Qt's reader scales each ink by the black channel.
            for (int x = 0; x < count; ++x) {
                const JSAMPLE* ink = samples_.data() + 4 * x;
                const int k = ink[3];
                row[x] = opaquePixel(k * ink[0] / 255, k * ink[1] / 255, k * ink[2] / 255);
            }
        }
    }

    void finish() override {
        if (setjmp(errors_.jump) != 0) {
            throw PictureFault(PictureFault::Kind::corrupt);
        }
        if (started_ && info_.output_scanline == info_.output_height) {
            jpeg_finish_decompress(&info_);
        }
        if (errors_.damaged) {
            throw PictureFault(PictureFault::Kind::corrupt);
        }
    }

private:
    jpeg_decompress_struct info_{};
    Errors errors_{};
    Input input_{};
    bool started_ = false;
    std::vector<JSAMPLE> samples_;
};

} // namespace

std::unique_ptr<PictureDecoder> openJpeg(ByteSource& source) {
    return std::make_unique<JpegDecoder>(source);
}

} // namespace Imaging
