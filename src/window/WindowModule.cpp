#include "DesktopApplication.h"
#include "WindowEntry.h"

#include <type_traits>

// The only symbol the window module exports; the program entry looks it up by name.
extern "C" __attribute__((visibility("default"))) int qzPrinterRunWindow(int argc, char** argv) {
    return DesktopApplication::run(argc, argv);
}

// The entry's type must match what the program entry expects.
static_assert(std::is_same_v<decltype(&qzPrinterRunWindow), WindowEntryFunction>);
