#pragma once

// Each module exports its one entry under C linkage, so the program finds it by name; the
// entry's type is checked against the caller's in the module's source.
#define QZ_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
