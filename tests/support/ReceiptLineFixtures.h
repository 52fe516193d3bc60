#pragma once

#include "Bytes.h"

#include <ostream>
#include <string>
#include <vector>

/// The ReceiptLine documents in tests/fixtures/receiptline and the ESC/POS bytes the language's
/// reference processor made of each for both paper widths (generate.sh there made them and
/// names the printer settings).
namespace ReceiptLineFixtures {

struct Fixture {
    std::string name;     ///< of the document, without ".receipt"
    std::string document; ///< its text, UTF-8
    int paperWidth;       ///< 384 (32 characters a line) or 576 (48)
    Bytes reference;      ///< the reference processor's bytes for that paper
};

/// Every document at both widths, by name then width.
std::vector<Fixture> all();

/// "name_width", for test names.
std::string testName(const Fixture& fixture);

/// For GoogleTest's messages.
inline void PrintTo(const Fixture& fixture, std::ostream* out) {
    *out << testName(fixture);
}

} // namespace ReceiptLineFixtures
