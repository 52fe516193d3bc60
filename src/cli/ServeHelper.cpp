#include "ServeHelper.h"

#include "HelperProgram.h"

namespace ServeHelper {

std::filesystem::path path(const std::optional<std::filesystem::path>& program) {
    return HelperProgram::besideProgram(program, QZ_SERVE_FROM_PROGRAM, "qz-printer-serve");
}

int exec(char** argv) {
    return HelperProgram::execBesideProgram(QZ_SERVE_FROM_PROGRAM, "qz-printer-serve", argv, false);
}

} // namespace ServeHelper
