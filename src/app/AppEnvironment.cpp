/*
 * Supplies the machine's own pieces of AppEnvironment: a per-user store over QSettings, and
 * defaults that completed() puts only where a piece is still empty, so pieces a test supplied stay
 * as given.
 */
#include "AppEnvironment.h"

#include "SystemDocumentPrinter.h"

#include <QLocale>
#include <QSettings>

namespace {

class UserSettingsStore final : public SettingsStore {
public:
    std::optional<QString> text(const QString& key) const override {
        const QVariant value = settings_.value(key);
        // An invalid QVariant means the key holds nothing; any stored value is returned as its
        // toString text.
        if (!value.isValid()) {
            return std::nullopt;
        }
        return value.toString();
    }

    void setValue(const QString& key, const QVariant& value) override {
        settings_.setValue(key, value);
        // Each write is synced at once rather than left for QSettings to flush later.
        settings_.sync();
    }

    void remove(const QString& key) override {
        // Only an existing key is removed and synced, so removing a missing key writes nothing.
        if (settings_.contains(key)) {
            settings_.remove(key);
            settings_.sync();
        }
    }

private:
    QSettings settings_{QStringLiteral("qz-printer"), QStringLiteral("qz-printer")};
};

} // namespace

std::shared_ptr<SettingsStore> userSettingsStore() {
    return std::make_shared<UserSettingsStore>();
}

AppEnvironment AppEnvironment::completed() && {
    if (!printDocument) {
        printDocument = &SystemDocumentPrinter::print;
    }
    if (!settings) {
        settings = userSettingsStore();
    }
    if (!clock) {
        clock = [] { return QTime::currentTime(); };
    }
    if (!chooseImageFile) {
        // With no dialog, choosing a file always comes back as cancelled.
        chooseImageFile = [] { return std::optional<QString>(); };
    }
    if (!chooseDocumentFile) {
        chooseDocumentFile = [](DocumentFileAction, const QString&) {
            return std::optional<QString>();
        };
    }
    if (!preferredLanguages) {
        preferredLanguages = [] { return QLocale::system().uiLanguages(); };
    }
    return std::move(*this);
}
