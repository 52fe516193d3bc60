/*
 * Keeps the chosen AppLanguage, stored under one settings key, and resolves it against the
 * preferred-languages callback at each call, so texts, formats and error wording follow the latest
 * choice. Each choice is passed on to L10n::setCurrent so code outside the window uses the same
 * language. texts() builds one map per resolved language and reuses it.
 */
#include "InterfaceLanguage.h"

#include "PrinterError.h"

#include <QLocale>

namespace {

const QString languageKey = QStringLiteral("appLanguage");

} // namespace

InterfaceLanguage::InterfaceLanguage(std::shared_ptr<SettingsStore> settings,
                                     std::function<QStringList()> preferredLanguages,
                                     QObject* parent)
    : QObject(parent), settings_(std::move(settings)),
      preferredLanguages_(std::move(preferredLanguages)) {
    // A stored word appLanguageFromRawValue cannot read, e.g. "fr", falls back to system; with
    // nothing stored, choice_ keeps its default of system.
    if (const std::optional<QString> stored = settings_->text(languageKey)) {
        choice_ = appLanguageFromRawValue(stored->toStdString()).value_or(AppLanguage::system);
    }
    L10n::setCurrent(resolved());
}

void InterfaceLanguage::setChoice(AppLanguage choice) {
    // The choice is written to the store and pushed to L10n even when it equals the current one,
    // but changed fires only when it really differs.
    settings_->setValue(languageKey, QString::fromLatin1(rawValue(choice)));
    const bool changedChoice = choice != choice_;
    choice_ = choice;
    L10n::setCurrent(resolved());
    if (changedChoice) {
        Q_EMIT changed();
    }
}

QString InterfaceLanguage::choiceValue() const {
    return QString::fromLatin1(rawValue(choice_));
}

void InterfaceLanguage::setChoiceValue(const QString& value) {
    if (const std::optional<AppLanguage> choice = appLanguageFromRawValue(value.toStdString())) {
        setChoice(*choice);
    }
}

QVariantList InterfaceLanguage::choices() const {
    QVariantList rows;
    // Rows follow allAppLanguages' order, and their labels come from pickerLabel rather than the
    // current language, which is why choices is a constant property.
    for (AppLanguage language : allAppLanguages) {
        rows.append(QVariantMap{{"value", QString::fromLatin1(rawValue(language))},
                                {"label", pickerLabel(language)}});
    }
    return rows;
}

QVariantMap InterfaceLanguage::texts() const {
    const ResolvedLanguage current = resolved();
    // Slot 1 holds English and slot 0 Chinese; each map is filled on its first request and reused
    // after that.
    std::optional<QVariantMap>& texts = texts_[current == ResolvedLanguage::english ? 1 : 0];
    if (!texts) {
        texts.emplace();
        for (int index = 0; index < l10nKeyCount; ++index) {
            const auto key = static_cast<L10nKey>(index);
            texts->insert(QString::fromLatin1(L10n::name(key)), L10n::text(key, current));
        }
    }
    return *texts;
}

QString InterfaceLanguage::code() const {
    // Any resolved language other than English reports "zh".
    return resolved() == ResolvedLanguage::english ? QStringLiteral("en") : QStringLiteral("zh");
}

ResolvedLanguage InterfaceLanguage::resolved() const {
    // The system choice is resolved against preferredLanguages_() at every call, so a change in
    // the preferred languages shows at the next call.
    return ::resolved(choice_, preferredLanguages_());
}

QString InterfaceLanguage::text(L10nKey key) const {
    return L10n::text(key, resolved());
}

QString InterfaceLanguage::format(L10nKey key,
                                  std::initializer_list<L10n::FormatArgument> arguments) const {
    return L10n::format(key, resolved(), arguments);
}

QString InterfaceLanguage::describe(const std::exception& error) const {
    // Only a PrinterError can word itself per language; any other exception shows its what() text,
    // decoded as UTF-8.
    if (const auto* printerError = dynamic_cast<const PrinterError*>(&error)) {
        return QString::fromStdString(printerError->message(resolved()));
    }
    return QString::fromUtf8(error.what());
}

QString InterfaceLanguage::dataSize(qint64 bytes) const {
    const bool english = resolved() == ResolvedLanguage::english;
    // Below 1024 no unit is applied; English uses the singular only for exactly 1, e.g. "1 byte"
    // but "0 bytes".
    if (bytes < 1024) {
        if (!english) {
            return QStringLiteral("%1 字节").arg(bytes);
        }
        return QStringLiteral("%1 %2").arg(bytes).arg(bytes == 1 ? QStringLiteral("byte")
                                                                 : QStringLiteral("bytes"));
    }
    // KB, MB and GB at 1024, with one decimal: they read the same in both languages.
    static const char* const units[] = {"KB", "MB", "GB"};
    double size = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Division stops at GB: 1536 reads "1.5 KB", and 3 TB stays in GB as "3072.0 GB".
    while (size >= 1024.0 && unit + 1 < std::size(units)) {
        size /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(size, 0, 'f', 1).arg(QLatin1String(units[unit]));
}
