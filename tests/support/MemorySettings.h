#pragma once

// A settings store in memory for tests that create the application model: nothing reaches the
// user's own settings, and nothing one test chooses is seen by the next.

#include "AppEnvironment.h"

#include <QString>
#include <QVariant>
#include <map>
#include <optional>

/// The settings store, in memory; counts writes.
class MemorySettings final : public SettingsStore {
public:
    std::optional<QString> text(const QString& key) const override {
        const auto found = values.find(key);
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second.toString();
    }
    void setValue(const QString& key, const QVariant& value) override {
        values[key] = value;
        ++writes;
    }
    void remove(const QString& key) override {
        if (values.erase(key) > 0) {
            ++writes;
        }
    }

    std::map<QString, QVariant> values;
    int writes = 0;
};
