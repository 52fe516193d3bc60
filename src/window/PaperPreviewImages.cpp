#include "PaperPreviewImages.h"

#include "PaperPreview.h"

#include <algorithm>

PaperPreviewImages::PaperPreviewImages(const PaperPreview& preview)
    : QQuickImageProvider(QQuickImageProvider::Image), preview_(preview) {}

QImage PaperPreviewImages::requestImage(const QString& id, QSize* size,
                                        const QSize& requestedSize) {
    // Runs on the window's thread: image loading from a provider of type Image is synchronous
    // unless the item asks for asynchronous loading, which the preview box does not.
    QImage image = preview_.image();
    if (const qsizetype slash = id.indexOf(u'/'); slash >= 0 && !image.isNull()) {
        // Only the band's rows are copied (and later made into a texture).
        const int band = id.mid(slash + 1).toInt();
        const int top = band * PaperPreview::bandHeight();
        image = top < image.height()
                    ? image.copy(0, top, image.width(),
                                 std::min(PaperPreview::bandHeight(), image.height() - top))
                    : QImage();
    }
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_RGB32);
        image.fill(Qt::white);
    }
    if (size != nullptr) {
        *size = image.size();
    }
    if (requestedSize.isValid() && !requestedSize.isEmpty()) {
        return image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}
