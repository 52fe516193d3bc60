#pragma once

#include <QApplication>

/// The benchmark process's one application object (offscreen, its own settings folder), made
/// by whichever row needs it first and kept for the process.
QApplication& benchApplication();
