#pragma once

#include "ServeSettings.h"

#include <span>

/// The two receipt rolls as PAPPL describes a printer's paper: the driver that prints on each,
/// its width in dots at 203 dpi, what the head reaches and the page sizes clients may choose.
namespace ReceiptRolls {

struct Roll {
    ReceiptRoll roll;
    const char* driverName;
    const char* description;
    /// IPP's printer-make-and-model: the make is its first word.
    const char* makeAndModel;
    int widthDots;
    int printableDots;
    /// Each side's margin in hundredths of a millimetre: (width - printed width) / 2.
    int sideMargin;
    /// PWG media names: fixed lengths, then the roll's range (roll_min_, roll_max_).
    std::span<const char* const> media;
    const char* defaultMedia;
};

const Roll& of(ReceiptRoll roll);
/// The roll a driver name stands for; nullptr for another name.
const Roll* ofDriver(const char* driverName);
/// Both rolls, 58 mm first.
std::span<const Roll> all();

} // namespace ReceiptRolls
