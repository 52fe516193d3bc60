// Picture decoding (libspng, libjpeg, giflib, and Qt's readers for the other formats) for the
// command line's raster jobs.

#include "ModuleEntry.h"
#include "PictureJob.h"
#include "QuietQtMessages.h"
#include "RuntimeModules.h"

#include <type_traits>

namespace {

class OpenedPicture final : public PictureFile {
public:
    explicit OpenedPicture(Imaging::Picture picture) : picture_(std::move(picture)) {}

    Bytes rasterJob(std::int64_t maxWidth, DitherMethod dither) override {
        const QuietQtMessages quiet;
        return picture_.rasterJob(maxWidth, dither);
    }

private:
    Imaging::Picture picture_;
};

} // namespace

QZ_MODULE_ENTRY std::unique_ptr<PictureFile>
qzOpenPicture(const std::string& name, const std::span<const std::uint8_t>* bytes) {
    const QuietQtMessages quiet;
    return std::make_unique<OpenedPicture>(bytes != nullptr
                                               ? Imaging::Picture::openBytes(*bytes, name)
                                               : Imaging::Picture::openFile(name));
}

static_assert(std::is_same_v<decltype(qzOpenPicture), RuntimeModules::OpenPictureFunction>);
