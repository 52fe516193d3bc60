// Qt's image readers (Qt Gui) for the pictures the picture module's own decoders leave to them.

#include "ModuleEntry.h"
#include "PictureQtEntry.h"
#include "QuietQtMessages.h"

#include <type_traits>

// Qt's own messages (qt.gui.imageio warnings and the like) stay off the terminal for the rest of
// the command: failures reach the user as the command's one error line.
QZ_MODULE_ENTRY const Imaging::QtPictures::Functions* qzQtPictures() {
    static const bool quietened = [] {
        qInstallMessageHandler(QuietQtMessages::handle);
        return true;
    }();
    (void)quietened;
    return &Imaging::QtPictures::functions();
}

static_assert(std::is_same_v<decltype(qzQtPictures), QtPicturesFunction>);
