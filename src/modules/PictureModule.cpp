// Picture decoding (libspng, libjpeg-turbo, giflib) for the command line's raster jobs. Qt's
// readers, for the other formats and 16-bit PNG, come in as a module of their own when needed.

#include "ModuleEntry.h"
#include "PictureJob.h"
#include "PictureQtEntry.h"
#include "RuntimeModules.h"

#include <type_traits>

namespace {

class OpenedPicture final : public PictureFile {
public:
    explicit OpenedPicture(Imaging::Picture picture) : picture_(std::move(picture)) {}

    Bytes rasterJob(std::int64_t maxWidth, DitherMethod dither) override {
        return picture_.rasterJob(maxWidth, dither);
    }

private:
    Imaging::Picture picture_;
};

} // namespace

const Imaging::QtPictures::Functions& Imaging::QtPictures::functions() {
    static const Functions* const table = pictureQtEntry()();
    return *table;
}

QZ_MODULE_ENTRY std::unique_ptr<PictureFile>
qzOpenPicture(const std::string& name, const std::span<const std::uint8_t>* bytes) {
    return std::make_unique<OpenedPicture>(bytes != nullptr
                                               ? Imaging::Picture::openBytes(*bytes, name)
                                               : Imaging::Picture::openFile(name));
}

static_assert(std::is_same_v<decltype(qzOpenPicture), RuntimeModules::OpenPictureFunction>);
