#pragma once

// What the program entry finds in the window module it loads at run time. The module holds the
// whole desktop window (Qt Quick, QML, the lifecycle), so the command line never loads any of it.

/// Runs the desktop application until the user quits; returns the process exit status.
using WindowEntryFunction = int (*)(int argc, char** argv);

/// The entry's symbol name in the module, and the module's file name.
inline constexpr const char* windowEntrySymbol = "qzPrinterRunWindow";
inline constexpr const char* windowModuleFileName = "qz-printer-window.so";
