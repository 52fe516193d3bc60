#pragma once

#include <QQuickImageProvider>

class PaperPreview;

/// Hands a preview's current picture to the window's Image items: "image://NAME/N" the whole
/// picture, "image://NAME/N/B" its band B (PaperPreview::bandHeight dots tall, the last one
/// shorter); N, the preview's revision, makes each drawing a new address.
class PaperPreviewImages : public QQuickImageProvider {
public:
    explicit PaperPreviewImages(const PaperPreview& preview);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    /// The providers' names: the print preview's and the receipt document's.
    static constexpr const char* jobPreviewName = "jobpreview";
    static constexpr const char* documentPreviewName = "documentpreview";

private:
    const PaperPreview& preview_;
};
