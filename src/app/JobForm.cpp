/*
 * Holds the fields the window edits for the next job as plain strings, each setter emitting its
 * signal only on a real change. The dither method is kept as an enum and set through its
 * command-line word. The picker's dither labels are read again in the current language whenever
 * InterfaceLanguage changes.
 */
#include "JobForm.h"

#include "InterfaceLanguage.h"
#include "PanelActions.h"

namespace {

// Shared by the string setters: `changed` is a pointer to one of JobForm's signals and is emitted
// on `form`, so assigning an equal value emits nothing.
template <typename Signal>
void assign(JobForm* form, QString& field, const QString& value, Signal changed) {
    if (field != value) {
        field = value;
        Q_EMIT(form->*changed)();
    }
}

} // namespace

JobForm::JobForm(InterfaceLanguage& language, QObject* parent)
    : QObject(parent), language_(language) {
    // Relaying the language signal makes ditherMethods be read again, because its labels are
    // fetched from language_ at each call.
    connect(&language_, &InterfaceLanguage::changed, this, &JobForm::ditherLabelsChanged);
}

void JobForm::setText(const QString& value) {
    assign(this, text_, value, &JobForm::textChanged);
}
void JobForm::setDensity(const QString& value) {
    assign(this, density_, value, &JobForm::densityChanged);
}
void JobForm::setSpeed(const QString& value) {
    assign(this, speed_, value, &JobForm::speedChanged);
}
void JobForm::setPrinterName(const QString& value) {
    assign(this, printerName_, value, &JobForm::printerNameChanged);
}
void JobForm::setHexInput(const QString& value) {
    assign(this, hexInput_, value, &JobForm::hexInputChanged);
}

QString JobForm::ditherMethodWord() const {
    return QString::fromLatin1(ditherMethodName(ditherMethod_));
}

void JobForm::setDitherMethod(const QString& word) {
    // A word ditherMethodNamed does not know, or the method already set, leaves the field
    // unchanged and emits nothing.
    const std::optional<DitherMethod> method = ditherMethodNamed(word.toStdString());
    if (!method || *method == ditherMethod_) {
        return;
    }
    ditherMethod_ = *method;
    Q_EMIT ditherMethodChanged();
}

QVariantList JobForm::ditherMethods() const {
    // This array sets the order of the picker's rows. Each row's value is ditherMethodName's word
    // and its label is the key's text in the current language.
    static constexpr std::pair<DitherMethod, L10nKey> methods[] = {
        {DitherMethod::threshold, L10nKey::ditherThreshold},
        {DitherMethod::floydSteinberg, L10nKey::ditherFloydSteinberg},
        {DitherMethod::atkinson, L10nKey::ditherAtkinson},
    };
    QVariantList rows;
    for (const auto& [method, key] : methods) {
        rows.append(QVariantMap{{"value", QString::fromLatin1(ditherMethodName(method))},
                                {"label", language_.text(key)}});
    }
    return rows;
}

QStringList JobForm::printActions() const {
    return PanelActions::printKeys();
}

QStringList JobForm::settingsActions() const {
    return PanelActions::settingsKeys();
}
