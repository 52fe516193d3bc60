#pragma once

/// The desktop application: one window on one model, for one user at a time.
namespace DesktopApplication {

/// Runs until the user quits and returns the exit status. A start while the window of an
/// earlier start is open raises that window and returns 0.
int run(int argc, char** argv);

} // namespace DesktopApplication
