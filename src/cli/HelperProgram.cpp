/*
 * Finds and starts helper executables beside the running program: ownPath reads /proc/self/exe,
 * besideProgram resolves a relative path against its folder, and exec replaces the process through
 * execv. execBesideProgram chains them, turning any failure into one line on standard error and
 * exit status 1.
 */
#include "HelperProgram.h"

#include "PrinterError.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace HelperProgram {
namespace {

constexpr Phrase ownPathUnknown{
    "无法确定本程序所在的位置（/proc/self/exe 不可读），不能启动 {0}",
    "Cannot tell where this program is (/proc/self/exe cannot be read), so {0} cannot be "
    "started"};

} // namespace

std::optional<std::filesystem::path> ownPath() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // A relative link cannot anchor a lookup beside the program, so it counts as unknown, like a
    // read error.
    if (error || !program.is_absolute()) {
        return std::nullopt;
    }
    return program;
}

std::filesystem::path besideProgram(const std::optional<std::filesystem::path>& program,
                                    std::string_view relative, std::string_view name) {
    if (!program) {
        throw PrinterError::commandFailed(Wording(ownPathUnknown, {std::string(name)}));
    }
    // Fixed when the program was built: bin/ beside libexec/qz-printer/, in the installed
    // layout and in the build tree alike.
    return (program->parent_path() / relative).lexically_normal();
}

int exec(const std::filesystem::path& helper, char** argv, bool bothLanguages) {
    ::execv(helper.c_str(), argv);
    // execv returns only on failure; errno is read right away, before fprintf can change it.
    const char* reason = std::strerror(errno);
    if (bothLanguages) {
        std::fprintf(stderr, "错误：无法启动 %s：%s / Error: cannot start %s: %s\n", helper.c_str(),
                     reason, helper.c_str(), reason);
    } else {
        std::fprintf(stderr, "错误：无法启动 %s：%s\n", helper.c_str(), reason);
    }
    return 1;
}

int execBesideProgram(std::string_view relative, std::string_view name, char** argv,
                      bool bothLanguages) {
    std::filesystem::path helper;
    try {
        // besideProgram throws when ownPath gave nullopt; catching here leaves the caller only an
        // exit status.
        helper = besideProgram(ownPath(), relative, name);
    } catch (const PrinterError& error) {
        std::fprintf(stderr, "错误：%s\n", error.message().c_str());
        return 1;
    }
    return exec(helper, argv, bothLanguages);
}

} // namespace HelperProgram
