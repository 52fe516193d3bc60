// The virtual printer (zint, Qt's drawing) for `preview`.

#include "ModuleEntry.h"
#include "PreviewCommand.h"
#include "QuietQtMessages.h"

#include <type_traits>

QZ_MODULE_ENTRY void qzRunPreview(const CommandLineInterface::Options& options,
                                  CommandLineEnvironment& environment) {
    // Lives for the whole run and ends when PreviewCommand::run returns or throws.
    const QuietQtMessages quiet;
    PreviewCommand::run(options, environment);
}

// The build fails if this entry's signature drifts from the type the loader calls it through.
static_assert(std::is_same_v<decltype(qzRunPreview), PreviewCommand::Function>);
