// Any text through the drawer of scripts the printer's font cannot show: it never crashes, fails
// only with its own two kinds of error, and draws a bitmap of the asked height within the widest
// it allows. The first byte picks the cell height, the second the width factor and emphasis.

#include "PrinterError.h"
#include "SystemFontDrawer.h"

#include <cstdlib>
#include <string_view>

// fontconfig keeps what it parses at start-up without a reference the leak check can see; that
// is the library's own, not the drawer's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

SystemFontDrawer& drawer() {
    static SystemFontDrawer* const shared = new SystemFontDrawer;
    return *shared;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The font list read and the common faces loaded before fuzzing, not by the first input.
    drawer().draw("abc مرحبا שלום สวัสดี नमस्ते", {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Mostly the printer's own sizes, sometimes anything up to past the largest.
    const int cellHeight = data[0] < 128 ? 24 * (1 + data[0] % 8) : data[0] - 56;
    const int widthFactor = 1 + (data[1] & 0x0F) % 9;
    const bool emphasis = (data[1] & 0x80) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    try {
        const ScriptDrawing::Bitmap bitmap =
            drawer().draw(text, {cellHeight, widthFactor, emphasis});
        const auto rowBytes = static_cast<std::size_t>((bitmap.width + 7) / 8);
        if (bitmap.height != cellHeight || bitmap.width < 0 ||
            bitmap.width > ScriptDrawing::maxWidth || bitmap.width % widthFactor != 0 ||
            bitmap.bits.size() != rowBytes * static_cast<std::size_t>(bitmap.height)) {
            std::abort();
        }
    } catch (const PrinterError& error) {
        if (error.kind() != PrinterError::Kind::encodingFailed &&
            error.kind() != PrinterError::Kind::invalidArgument) {
            std::abort();
        }
    }
    return 0;
}
