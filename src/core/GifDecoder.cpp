#include "PictureDecoder.h"

#include <gif_lib.h>

#include <vector>

namespace Imaging {
namespace {

int readGif(GifFileType* gif, GifByteType* buffer, int size) {
    auto* source = static_cast<ByteSource*>(gif->UserData);
    return static_cast<int>(source->read(buffer, static_cast<std::size_t>(size)));
}

// The first frame of a GIF. A frame that fills the whole screen and is stored row after row
// streams; any other layout is only checked here and drawn by Qt's reader.
class GifDecoder : public PictureDecoder {
public:
    explicit GifDecoder(ByteSource& source) {
        int error = 0;
        gif_ = DGifOpen(&source, readGif, &error);
        if (gif_ == nullptr) {
            throw PictureFault(PictureFault::Kind::corrupt);
        }
        try {
            readUpToFirstFrame();
        } catch (...) {
            DGifCloseFile(gif_, &error);
            throw;
        }
        setStoredSize(gif_->SWidth, gif_->SHeight);
    }
    ~GifDecoder() override {
        int error = 0;
        DGifCloseFile(gif_, &error);
    }
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    bool matchesQtRows() const override { return fillsScreen_; }

    void readRow(std::uint32_t* row) override {
        const GifImageDesc& frame = gif_->Image;
        indices_.resize(static_cast<std::size_t>(frame.Width));
        if (DGifGetLine(gif_, indices_.data(), frame.Width) != GIF_OK) {
            throw PictureFault(PictureFault::Kind::corrupt);
        }
        if (fillsScreen_) {
            for (int x = 0; x < width(); ++x) {
                row[x] = palette_[indices_[static_cast<std::size_t>(x)]];
            }
        }
    }

    void checkData() override {
        std::vector<std::uint32_t> row(static_cast<std::size_t>(width()));
        for (int y = 0; y < gif_->Image.Height; ++y) {
            readRow(row.data());
        }
    }

private:
    void readUpToFirstFrame() {
        int transparent = -1;
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        do {
            if (DGifGetRecordType(gif_, &record) != GIF_OK) {
                throw PictureFault(PictureFault::Kind::corrupt);
            }
            if (record == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif_, &code, &block) != GIF_OK) {
                    throw PictureFault(PictureFault::Kind::corrupt);
                }
                // A graphic control extension is one block of four bytes. Qt's reader looks at
                // the first block only, giflib hands over every one: a longer or shorter one is
                // damaged data, which the two would draw differently.
                if (code == GRAPHICS_EXT_FUNC_CODE) {
                    if (block == nullptr || block[0] != 4) {
                        throw PictureFault(PictureFault::Kind::corrupt);
                    }
                    if ((block[1] & 1) != 0) {
                        transparent = block[4];
                    }
                }
                while (block != nullptr) {
                    if (DGifGetExtensionNext(gif_, &block) != GIF_OK ||
                        (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr)) {
                        throw PictureFault(PictureFault::Kind::corrupt);
                    }
                }
            } else if (record == TERMINATE_RECORD_TYPE) {
                throw PictureFault(PictureFault::Kind::corrupt);
            }
        } while (record != IMAGE_DESC_RECORD_TYPE);
        if (DGifGetImageDesc(gif_) != GIF_OK || gif_->SWidth < 1 || gif_->SHeight < 1) {
            throw PictureFault(PictureFault::Kind::corrupt);
        }
        const GifImageDesc& frame = gif_->Image;
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
        fillsScreen_ = frame.Left == 0 && frame.Top == 0 && frame.Width == gif_->SWidth &&
                       frame.Height == gif_->SHeight && !frame.Interlace && colours != nullptr;
        // Qt's colours: the palette entries opaque, the transparent index and indices past the
        // palette fully transparent (zero once premultiplied).
        palette_.assign(256, 0);
        for (int i = 0; colours != nullptr && i < colours->ColorCount && i < 256; ++i) {
            const GifColorType& colour = colours->Colors[i];
            palette_[static_cast<std::size_t>(i)] =
                i == transparent ? 0 : opaquePixel(colour.Red, colour.Green, colour.Blue);
        }
    }

    GifFileType* gif_ = nullptr;
    bool fillsScreen_ = false;
    std::vector<std::uint32_t> palette_;
    std::vector<GifPixelType> indices_;
};

} // namespace

std::unique_ptr<PictureDecoder> openGif(ByteSource& source) {
    return std::make_unique<GifDecoder>(source);
}

} // namespace Imaging
