#include "CommandLineInterface.h"

#include <iostream>

int main(int argc, char* argv[]) {
    // Decide the front end before anything of Qt starts, so the command line never needs a
    // display. Until the window exists, a start without arguments shows the usage text.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandLineEnvironment environment{std::cout, std::cerr};
    return CommandLineInterface::run(arguments, environment);
}
