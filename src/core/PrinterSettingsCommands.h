#pragma once

#include "Bytes.h"
#include "Wording.h"

#include <cstdint>
#include <string_view>

/// Printer configuration commands built from a parameter, and the fixed settings sequences.
/// Builders validate first and throw PrinterError; they never return part of a command.
namespace PrinterSettingsCommands {

/// mode 0 off, 1 half cut, 2 full cut.
Bytes automaticCut(std::int64_t mode);
/// lines 0...255, idleMilliseconds 0...65535.
Bytes automaticFeed(bool enabled, std::int64_t lines, std::int64_t idleMilliseconds);
/// 50...3000.
Bytes density(std::int64_t value);
/// 50...1600.
Bytes speed(std::int64_t value);
/// One of the printer's supported rates (1200 ... 500000).
Bytes baudRate(std::int64_t value);
/// A non-empty name of at most 65532 bytes in GB 18030.
Bytes printerName(std::string_view name);

inline const Bytes receiptMode{0x1F, 0x2D, 0x4D, 0x01, 0x02};
inline const Bytes labelMode{0x1F, 0x2D, 0x4D, 0x01, 0x01};
inline const Bytes receiptLabelMode{0x1F, 0x2D, 0x4D, 0x01, 0x01, 0x1F, 0x28,
                                    0x4C, 0x03, 0x00, 0x43, 0x4E, 0x0D};
inline const Bytes learningCalibration{0x1F, 0x28, 0x4C, 0x03, 0x00, 0x6C, 0xFE, 0x92};
inline const Bytes usbPrintPort{0x1F, 0x2F, 0x3F, 0x00, 0x02, 0x00, 0x00, 0x00};
inline const Bytes usbVirtualSerialPort{0x1F, 0x2F, 0x3F, 0x00, 0x02, 0x01, 0x00, 0x01};

} // namespace PrinterSettingsCommands

/// The printer's constant control sequences, named by the button that sends them: one table
/// for the window's buttons, the preview's notes and the command line.
namespace ControlCommands {

/// Where the window shows a command's button.
enum class Panel { print, settings };

struct Entry {
    const char* key;
    Bytes bytes;
    /// The button's label, and what the preview says the bytes do.
    Phrase label;
    Panel panel;
};

/// Every fixed control command, in the order of the window's buttons, including the four
/// settings buttons whose bytes come from a builder with fixed arguments.
const std::vector<Entry>& all();
/// The command of a key such as "selfTest" or "fullCut"; nullptr for an unknown key.
const Entry* entry(std::string_view key);
/// Its bytes; nullptr for an unknown key.
const Bytes* find(std::string_view key);

} // namespace ControlCommands
