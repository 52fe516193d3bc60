/*
 * Routes SIGINT and SIGTERM to one server's requestStop through a process-wide atomic pointer. The
 * constructor saves the earlier handlers, and the destructor restores them before clearing the
 * pointer.
 */
#include "TerminationSignals.h"

#include "RawPrinterServer.h"

#include <atomic>

namespace {

std::atomic<RawPrinterServer*> stopping{nullptr};

extern "C" void askToStop(int) {
    if (RawPrinterServer* server = stopping.load()) {
        server->requestStop();
    }
}

} // namespace

TerminationSignals::TerminationSignals(RawPrinterServer& server) {
    stopping.store(&server);
    struct sigaction action {};
    action.sa_handler = &askToStop;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInterrupt_);
    ::sigaction(SIGTERM, &action, &previousTerminate_);
}

TerminationSignals::~TerminationSignals() {
    ::sigaction(SIGINT, &previousInterrupt_, nullptr);
    ::sigaction(SIGTERM, &previousTerminate_, nullptr);
    stopping.store(nullptr);
}
