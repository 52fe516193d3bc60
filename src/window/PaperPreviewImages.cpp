#include "PaperPreviewImages.h"

#include "PaperPreview.h"

PaperPreviewImages::PaperPreviewImages(const PaperPreview& preview)
    : QQuickImageProvider(QQuickImageProvider::Image), preview_(preview) {}

QImage PaperPreviewImages::requestImage(const QString& /*id*/, QSize* size,
                                        const QSize& requestedSize) {
    // Runs on the window's thread: image loading from a provider of type Image is synchronous
    // unless the item asks for asynchronous loading, which the preview box does not.
    QImage image = preview_.image();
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
