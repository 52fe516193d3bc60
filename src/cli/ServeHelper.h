#pragma once

/// The print service's program (qz-printer-serve): `serve` runs in it, so that PAPPL and the
/// libraries it brings load only for that command. Found as the Qt helper is (HelperProgram.h).
namespace ServeHelper {

/// Replaces this process with the print service's program, with the same arguments. Returns
/// only when that fails, after one line on standard error saying why: the exit status then (1).
int exec(char** argv);

} // namespace ServeHelper
