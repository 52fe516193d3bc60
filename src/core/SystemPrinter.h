/*
 * A CUPS queue record, identified by name alone; equality compares all three fields.
 */
#pragma once

#include <string>

/// One CUPS queue.
struct SystemPrinter {
    std::string name;
    bool isEnabled = true;
    bool isDefault = false;

    const std::string& id() const { return name; }
    bool operator==(const SystemPrinter&) const = default;
};
