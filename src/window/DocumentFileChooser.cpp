/*
 * Runs the Document box's file dialog: opening shows only existing files, saving adds the document
 * suffix.
 */
#include "DocumentFileChooser.h"

#include "DocumentFile.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

std::optional<QString> chooseDocumentFile(DocumentFileAction action, const QString& start,
                                          const DocumentDialogTexts& texts) {
    // No parent: the dialog is modal for the whole application, the QML window included.
    QFileDialog dialog(nullptr, texts.title, start.isEmpty() ? documentStartFolder() : start);
    const QString suffix = QString::fromLatin1(DocumentFile::suffix);
    // The first filter shows only document files, the second everything, e.g. "Receipts
    // (*.receipt)" and "All files (*)".
    dialog.setNameFilters({texts.fileType + QStringLiteral(" (*.") + suffix + u')',
                           texts.allFiles + QStringLiteral(" (*)")});
    if (action == DocumentFileAction::save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A typed name without an ending gets the suffix appended.
        dialog.setDefaultSuffix(suffix);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // A cancel, or an accept with nothing selected, both return nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first();
}

QString documentStartFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists()) {
        return documents;
    }
    return QDir::homePath();
}
