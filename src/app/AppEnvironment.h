#pragma once

#include "ScriptDrawing.h"
#include "SystemChannels.h"

#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/// The per-user settings store: text values by key.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    /// Nothing when the key holds no value.
    virtual std::optional<QString> text(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    /// The key holds no value afterwards.
    virtual void remove(const QString& key) = 0;
};

/// What a receipt document file dialog asks for.
enum class DocumentFileAction { open, save };

/// QSettings of organisation and application "qz-printer".
std::shared_ptr<SettingsStore> userSettingsStore();

/// Everything the application model talks to outside itself. A default-constructed piece is the
/// machine's own; tests replace the pieces they drive.
struct AppEnvironment {
    /// Device listings and channel opening.
    SystemChannels channels;
    /// Prints text on a queue through the system print service; SystemDocumentPrinter::print.
    std::function<void(const std::string& text, const std::string& printerName)> printDocument;
    /// Where the language choice, the last channel and the document are kept;
    /// userSettingsStore().
    std::shared_ptr<SettingsStore> settings;
    /// The local time of day for log lines; QTime::currentTime.
    std::function<QTime()> clock;
    /// Asks the user for one image file; nothing when cancelled. Without one, no file is chosen.
    std::function<std::optional<QString>()> chooseImageFile;
    /// The user's preferred interface languages, first choice first; the system locale's.
    std::function<QStringList()> preferredLanguages;
    /// Asks the user for a receipt document file to open, or where to save one, the dialog
    /// starting at `start` (the last file, or empty); nothing when cancelled. Without one, no
    /// file is chosen.
    std::function<std::optional<QString>(DocumentFileAction action, const QString& start)>
        chooseDocumentFile;
    /// Draws the text of receipt documents that the printer's font cannot show, for the
    /// document's preview and print; without one such text is an error line. The window's
    /// workers call it one at a time. It must outlive the model and the jobs the model started.
    ScriptDrawing::Drawer* scriptDrawer = nullptr;

    /// This environment with every empty piece set to the machine's own.
    AppEnvironment completed() &&;
};
