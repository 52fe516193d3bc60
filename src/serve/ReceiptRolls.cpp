#include "ReceiptRolls.h"

#include <array>
#include <cstring>

namespace ReceiptRolls {
namespace {

// A receipt is as long as its content: the fixed lengths are what a client lays a document out
// on (the printer leaves out the blank rows below it), the range lets it ask for any length.
constexpr std::array<const char*, 5> media58 = {"om_58x210mm_58x210mm", "om_58x100mm_58x100mm",
                                                "om_58x297mm_58x297mm", "roll_min_58x10mm",
                                                "roll_max_58x3000mm"};
constexpr std::array<const char*, 5> media80 = {"om_80x210mm_80x210mm", "om_80x100mm_80x100mm",
                                                "om_80x297mm_80x297mm", "roll_min_80x10mm",
                                                "roll_max_80x3000mm"};

// 58 mm is 463 dots at 203 dpi, of which the head prints 384 (48 mm); 80 mm is 639, of which
// it prints 576 (72 mm).
constexpr std::array<Roll, 2> rolls = {{
    {ReceiptRoll::mm58, "qz_58mm", "58 mm receipt printer (ESC/POS, 203 dpi)",
     "qz-printer ESC/POS 58 mm receipt printer", 463, 384, 500, media58, media58[0]},
    {ReceiptRoll::mm80, "qz_80mm", "80 mm receipt printer (ESC/POS, 203 dpi)",
     "qz-printer ESC/POS 80 mm receipt printer", 639, 576, 400, media80, media80[0]},
}};

} // namespace

const Roll& of(ReceiptRoll roll) {
    return roll == ReceiptRoll::mm80 ? rolls[1] : rolls[0];
}

const Roll* ofDriver(const char* driverName) {
    for (const Roll& roll : rolls) {
        if (driverName != nullptr && std::strcmp(roll.driverName, driverName) == 0) {
            return &roll;
        }
    }
    return nullptr;
}

std::span<const Roll> all() {
    return rolls;
}

} // namespace ReceiptRolls
