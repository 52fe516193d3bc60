#pragma once

#include <QQuickImageProvider>

class JobPreview;

/// Hands the preview's current picture to the window's Image items ("image://jobpreview/N",
/// N the preview's revision so each drawing is a new address).
class JobPreviewImages : public QQuickImageProvider {
public:
    explicit JobPreviewImages(const JobPreview& preview);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    static constexpr const char* providerName = "jobpreview";

private:
    const JobPreview& preview_;
};
