#pragma once

#include <QStringList>
#include <string_view>

class AppModel;

/// What the window's buttons do. A button either builds a job from the model's fields and
/// sends it (a build failure is reported and nothing is sent), sends a fixed command, or runs
/// a model operation that reports on its own.
namespace PanelActions {

/// The print grid's keys in grid order (13).
QStringList printKeys();
/// The settings grid's keys in grid order (15).
QStringList settingsKeys();

/// Runs the button with that label key: the grid keys, "setDensity", "setSpeed",
/// "setBaudRate", "setPrinterName", "send" and the Document box's "openDocument",
/// "saveDocument", "saveDocumentAs" and "printDocument". Returns false, doing nothing, for any
/// other key.
bool run(AppModel& model, std::string_view key);

} // namespace PanelActions
