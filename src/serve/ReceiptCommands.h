#pragma once

#include "Bytes.h"

/// The ESC/POS commands a served job adds around its pages.
namespace ReceiptCommands {

/// ESC @: the printer's settings back to their start, before a job.
inline const Bytes reset{0x1B, 0x40};
/// GS V 66 0: feed the paper to the cutter, then cut it, leaving a hinge.
inline const Bytes feedAndCut{0x1D, 0x56, 0x42, 0x00};
/// ESC p 0 25 250: a 50 ms pulse on the cash drawer's first pin, then 500 ms rest.
inline const Bytes openDrawer{0x1B, 0x70, 0x00, 0x19, 0xFA};

} // namespace ReceiptCommands
