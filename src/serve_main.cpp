#include "CommandLineInterface.h"
#include "PrinterApplication.h"

#include <iostream>
#include <string>
#include <vector>

// The print service's program: the command line with `serve` in this process, where PAPPL is
// linked. The program runs it in its own place for `serve`.
int main(int argc, char* argv[]) {
    CommandLineEnvironment environment{std::cout, std::cerr};
    environment.serve = &PrinterApplication::run;
    return CommandLineInterface::run(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), environment);
}
