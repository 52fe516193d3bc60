#pragma once

#include "AppEnvironment.h"
#include "Localization.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

/// The one place that decides the window's language: the user's choice (kept in the settings
/// store as "appLanguage"), what it resolves to, and every text of the window in it. Errors are
/// worded here too, so the window never shows a message in the other language.
class InterfaceLanguage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application model decides the language")
    /// The choice as it is stored: "system", "zh-Hans" or "en".
    Q_PROPERTY(QString choice READ choiceValue WRITE setChoiceValue NOTIFY changed)
    /// The picker's rows: {value, label}.
    Q_PROPERTY(QVariantList choices READ choices CONSTANT)
    /// Every text by its key's name, e.g. texts.refresh.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
    /// The language the texts are in: "zh" or "en".
    Q_PROPERTY(QString code READ code NOTIFY changed)

public:
    /// Reads the stored choice (an unknown value means "system") and makes it L10n::current;
    /// writes nothing.
    InterfaceLanguage(std::shared_ptr<SettingsStore> settings,
                      std::function<QStringList()> preferredLanguages, QObject* parent = nullptr);

    AppLanguage choice() const { return choice_; }
    /// Stores the choice, makes it L10n::current and relabels the window.
    void setChoice(AppLanguage choice);
    QString choiceValue() const;
    /// Any text but a picker row's value changes nothing.
    void setChoiceValue(const QString& rawValue);
    QVariantList choices() const;
    QVariantMap texts() const;
    QString code() const;

    /// The language the window speaks now (the system choice follows the preferred languages
    /// at every call).
    ResolvedLanguage resolved() const;
    QString text(L10nKey key) const;
    QString format(L10nKey key, std::initializer_list<L10n::FormatArgument> arguments) const;
    /// An error's description in this language: a PrinterError's wording, else what() says.
    QString describe(const std::exception& error) const;
    /// A byte count in units: "512 bytes", "1.5 KB", "3.2 MB".
    QString dataSize(qint64 bytes) const;

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<SettingsStore> settings_;
    std::function<QStringList()> preferredLanguages_;
    AppLanguage choice_ = AppLanguage::system;
    /// The texts of each language, made once: the window reads them at every binding.
    mutable std::optional<QVariantMap> texts_[2];
};
