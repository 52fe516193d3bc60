#include "CommandLineInterface.h"
#include "QtHelper.h"
#include "ServeHelper.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    // Decide the front end before anything else: the command line never needs a display and
    // never loads Qt. The window and the commands that need Qt run in the Qt helper.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (CommandLineInterface::needsQtProgram(arguments)) {
        return QtHelper::exec(argv);
    }
    // The print service, with PAPPL, has its program too.
    if (CommandLineInterface::needsServeProgram(arguments)) {
        return ServeHelper::exec(argv);
    }
    CommandLineEnvironment environment{std::cout, std::cerr};
    QtHelper::Pictures pictures;
    environment.otherPictures = &pictures;
    environment.documentElsewhere = &QtHelper::buildDocument;
    return CommandLineInterface::run(arguments, environment);
}
