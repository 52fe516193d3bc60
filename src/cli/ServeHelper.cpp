/*
 * Replaces this process with the print service's program found beside it.
 */
#include "ServeHelper.h"

#include "HelperProgram.h"

namespace ServeHelper {

int exec(char** argv) {
    return HelperProgram::execBesideProgram(QZ_SERVE_FROM_PROGRAM, "qz-printer-serve", argv, false);
}

} // namespace ServeHelper
