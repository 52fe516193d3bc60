#pragma once

#include "PrinterError.h"

#include <optional>

/// The PrinterError an action throws, or nothing when it succeeds.
template <typename Action> std::optional<PrinterError> errorOf(Action&& action) {
    try {
        action();
    } catch (const PrinterError& error) {
        return error;
    }
    return std::nullopt;
}
