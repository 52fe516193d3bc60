#include "CommandLineInterface.h"
#include "DesktopApplication.h"
#include "FirstUseDrawer.h"
#include "PreviewFile.h"
#include "QtPictures.h"
#include "QuietQtMessages.h"
#include "SystemDocumentPrinter.h"

#include <iostream>
#include <string>
#include <vector>

// The Qt helper: the desktop window when started without arguments, else the command line with
// everything that needs Qt in this process.
int main(int argc, char* argv[]) {
    if (argc <= 1) {
        return DesktopApplication::run(argc, argv);
    }
    // Qt's own messages (image reader warnings and the like) stay off the terminal: failures
    // reach the user as the command's one error line.
    const QuietQtMessages quiet;
    CommandLineEnvironment environment{std::cout, std::cerr};
    QtPictureFormats pictures;
    environment.otherPictures = &pictures;
    environment.printDocument = &SystemDocumentPrinter::print;
    environment.drawPreview = &PreviewFile::write;
    FirstUseDrawer drawer;
    environment.scriptDrawer = &drawer;
    environment.keepDrawingReady = &PreviewFile::keepReady;
    return CommandLineInterface::run(std::vector<std::string>(argv + 1, argv + argc), environment);
}
