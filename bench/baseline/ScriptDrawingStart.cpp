// Started by the script-drawing benchmark to measure what drawing with the system's fonts costs
// a process. Built twice: with the drawing library ("linked" then loads HarfBuzz, FreeType,
// fontconfig and fribidi and returns; "draw" also reads fontconfig's list of fonts and draws a
// word) and without it (QZ_WITHOUT_SCRIPTS), the same program with nothing of them loaded.
#ifndef QZ_WITHOUT_SCRIPTS
#include "SystemFontDrawer.h"
#endif

#include <cstring>

int main(int argc, char** argv) {
#ifndef QZ_WITHOUT_SCRIPTS
    if (argc > 1 && std::strcmp(argv[1], "draw") == 0) {
        SystemFontDrawer drawer;
        return drawer.draw("مرحبا", {}).width > 0 ? 0 : 1;
    }
#else
    (void)argc;
    (void)argv;
#endif
    return 0;
}
