/*
 * Finds and loads modules with dlopen and resolves what they export. path() searches the folders
 * around the running program, symbol() caches each module's handle by file name under one mutex,
 * and the wrappers at the end call an Entry's function, which loads its module on first use.
 */
#include "RuntimeModules.h"

#include "PrinterError.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <system_error>

namespace RuntimeModules {

std::filesystem::path path(const std::string& fileName) {
    std::error_code error;
    // When /proc/self/exe cannot be read, the search starts from the current folder instead.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto directory = error ? std::filesystem::path(".") : program.parent_path();
    // Installed: bin/ beside lib/…/qz-printer. Build tree: the program at its top, the tests and
    // benchmarks one folder down.
    const std::filesystem::path candidates[] = {
        directory / QZ_MODULE_INSTALLED_DIR / fileName,
        directory / "lib/qz-printer" / fileName,
        directory / "../lib/qz-printer" / fileName,
    };
    for (const auto& candidate : candidates) {
        // exists reports failures through error and returns false, so an unreadable candidate is
        // passed over and the next one is tried.
        if (std::filesystem::exists(candidate, error)) {
            return candidate.lexically_normal();
        }
    }
    // When no candidate exists, the installed place is returned, so the dlopen error names where
    // the module was expected.
    return candidates[0].lexically_normal();
}

void* symbol(const std::string& fileName, const char* name) {
    static std::mutex mutex;
    static std::map<std::string, void*> loaded;
    const std::lock_guard lock(mutex);
    // operator[] inserts a null handle for a new name; a failed dlopen leaves it null, so the next
    // call tries to load the module again.
    void*& module = loaded[fileName];
    // The messages carry both languages: the window shows them too, and they tell of a fault of
    // the installation rather than of the printer.
    if (module == nullptr) {
        const auto where = path(fileName);
        // RTLD_NOW resolves all of the module's references at load time, so a broken module fails
        // here and not on a later call. RTLD_LOCAL keeps its symbols out of the lookups of
        // libraries loaded after it.
        module = ::dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* reason = ::dlerror();
            throw PrinterError::commandFailed(
                "无法加载程序模块 / Cannot load the program module " + where.string() +
                (reason != nullptr ? std::string("：") + reason : ""));
        }
    }
    void* address = ::dlsym(module, name);
    if (address == nullptr) {
        // The path is computed again here because `where` exists only inside the load branch.
        throw PrinterError::commandFailed("程序模块不完整 / The program module is incomplete: " +
                                          path(fileName).string());
    }
    return address;
}

} // namespace RuntimeModules

namespace RuntimeModules {

std::unique_ptr<PictureFile> openPicture(const std::string& path) {
    return pictureEntry()(path, nullptr);
}

std::unique_ptr<PictureFile> openPicture(std::span<const std::uint8_t> bytes,
                                         const std::string& name) {
    return pictureEntry()(name, &bytes);
}

void systemPrint(const std::string& text, const std::string& printerName) {
    systemPrintEntry()(text, printerName);
}

std::string canonicalComposition(const std::string& text) {
    return unicodeEntry()(text);
}

} // namespace RuntimeModules
