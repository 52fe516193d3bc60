#pragma once

#include <QString>

#include <optional>

/// The modal file dialog for the image action: one existing file, image types only. nullopt
/// when the user cancels.
std::optional<QString> chooseImageFile(const QString& title);
