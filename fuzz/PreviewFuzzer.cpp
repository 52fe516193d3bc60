// Any bytes through the virtual printer: it never crashes, draws a paper of the asked width no
// longer than its limit, and keeps its list of findings bounded. The first byte picks the paper.

#include "VirtualPrinter.h"

#include <QGuiApplication>

#include <cstdlib>

// fontconfig keeps what it parses and loads at start-up without a reference the leak check can
// see; that is the library's own, not the renderer's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The printer's fonts need it. Never destroyed: fontconfig's caches stay reachable, so the
    // leak check at exit is quiet.
    static QGuiApplication* const application = new QGuiApplication(*argc, *argv);
    (void)application;
    // Load every face once before fuzzing: fontconfig keeps what it loads for the process, which
    // the leak check would otherwise blame on the first input that draws text.
    VirtualPrinter::render({0x1B, 0x21, 0x01, 'A', 0x0A, 0xD6, 0xD0, 0x0A, 0x12, 0x54, 0x07});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VirtualPrinter::Settings settings;
    settings.paperWidth = size > 0 && (data[0] & 1) != 0 ? 576 : 384;
    settings.maxPixels = 576 * 1000; // short paper: fast runs, the limit itself is exercised
    const Bytes job(data, data + size);
    const VirtualPrinter::Paper paper = VirtualPrinter::render(job, settings);
    const int maxLength = static_cast<int>(settings.maxPixels / settings.paperWidth);
    if (paper.image.width() != settings.paperWidth || paper.image.height() < 1 ||
        paper.image.height() > maxLength || paper.findings.size() > VirtualPrinter::maxFindings ||
        paper.findingCount < paper.findings.size()) {
        std::abort();
    }
    return 0;
}
