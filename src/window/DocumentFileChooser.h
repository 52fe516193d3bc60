#pragma once

#include "AppEnvironment.h"

#include <QString>

#include <optional>

/// What the document file dialog says, in the window's language.
struct DocumentDialogTexts {
    QString title;
    QString fileType; ///< the name of ".receipt" files
    QString allFiles;
};

/// The modal file dialog of the Document box: one existing file to open, or where to save (a
/// name given without an ending gets ".receipt"; replacing a file asks first). It starts at
/// `start`, the last file, or else in documentStartFolder(). nullopt when the user cancels.
std::optional<QString> chooseDocumentFile(DocumentFileAction action, const QString& start,
                                          const DocumentDialogTexts& texts);

/// Where the dialog opens without a last file: the user's documents folder when there is one,
/// else the home folder.
QString documentStartFolder();
