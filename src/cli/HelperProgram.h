#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

/// The program's helpers (the Qt helper, the print service) are other executables installed in
/// libexec/qz-printer/. They are looked for only where the build put them, relative to the
/// program's real path; never in the working directory, the environment or a folder above.
namespace HelperProgram {

/// The real path of the running program (/proc/self/exe), when it can be read.
std::optional<std::filesystem::path> ownPath();

/// The helper `name` at `relative` to the folder of the program at `program`; throws
/// PrinterError (commandFailed) naming the helper when the program's own path is unknown.
std::filesystem::path besideProgram(const std::optional<std::filesystem::path>& program,
                                    std::string_view relative, std::string_view name);

/// Replaces this process with `helper`, with the same arguments. Returns only when that fails,
/// after writing one line saying why to standard error, in Chinese, or in Chinese and English
/// where the window's users read it: the exit status then (1).
int exec(const std::filesystem::path& helper, char** argv, bool bothLanguages);

/// The same for the helper of `besideProgram(ownPath(), relative, name)`.
int execBesideProgram(std::string_view relative, std::string_view name, char** argv,
                      bool bothLanguages);

} // namespace HelperProgram
