/*
 * Runs the image dialog, filtered to the formats Qt can read, starting in the pictures folder or
 * home.
 */
#include "ImageFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QStandardPaths>
#include <QStringList>

std::optional<QString> chooseImageFile(const QString& title) {
    QStringList patterns;
    // One pattern per readable format, joined into a single filter such as "Image (*.png *.jpg)".
    for (const QByteArray& suffix : QImageReader::supportedImageFormats()) {
        patterns << QStringLiteral("*.") + QString::fromLatin1(suffix);
    }
    // No parent: the dialog is modal for the whole application, the QML window included.
    const QString path =
        QFileDialog::getOpenFileName(nullptr, title, imageStartFolder(),
                                     title + QStringLiteral(" (") + patterns.join(u' ') + u')');
    // getOpenFileName returns an empty path on cancel.
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

QString imageStartFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists()) {
        return pictures;
    }
    return QDir::homePath();
}
