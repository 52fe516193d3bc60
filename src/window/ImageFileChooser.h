#pragma once

#include <QString>

#include <optional>

/// The modal file dialog for the image action: one existing file, image types only, starting in
/// imageStartFolder(). nullopt when the user cancels.
std::optional<QString> chooseImageFile(const QString& title);

/// Where the dialog opens: the user's pictures folder when there is one, else the home folder
/// (never the folder the program happened to start in).
QString imageStartFolder();
