// Unicode normalisation tables (Qt Core), needed only to sort names outside ASCII.

#include "ModuleEntry.h"
#include "RuntimeModules.h"

#include <QString>
#include <type_traits>

QZ_MODULE_ENTRY std::string qzCanonicalComposition(const std::string& text) {
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

static_assert(
    std::is_same_v<decltype(qzCanonicalComposition), RuntimeModules::CompositionFunction>);
