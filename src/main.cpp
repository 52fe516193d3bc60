#include "CommandLineInterface.h"
#include "RuntimeModules.h"
#include "WindowEntry.h"

#include <dlfcn.h>

#include <iostream>

namespace {

int runWindow(char* program) {
    const auto path = RuntimeModules::path(windowModuleFileName);
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = ::dlerror();
        std::cerr << "错误：无法加载图形界面模块 " << path.string() << "\n"
                  << "Error: cannot load the window module " << path.string() << "\n"
                  << (reason != nullptr ? reason : "") << std::endl;
        return 1;
    }
    auto* entry = reinterpret_cast<WindowEntryFunction>(::dlsym(module, windowEntrySymbol));
    if (entry == nullptr) {
        std::cerr << "错误：图形界面模块不完整 " << path.string() << "\n"
                  << "Error: the window module is incomplete " << path.string() << std::endl;
        return 1;
    }
    // The module stays loaded until the process ends: Qt keeps its own state past run().
    char* arguments[] = {program, nullptr};
    return entry(1, arguments);
}

} // namespace

int main(int argc, char* argv[]) {
    // Decide the front end before anything of Qt starts: the command line never needs a display
    // and never loads the window's code.
    if (argc <= 1) {
        return runWindow(argc > 0 ? argv[0] : const_cast<char*>("qz-printer"));
    }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandLineEnvironment environment{std::cout, std::cerr};
    return CommandLineInterface::run(arguments, environment);
}
