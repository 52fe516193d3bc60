#pragma once

#include <csignal>

class RawPrinterServer;

/// While one lives, SIGINT and SIGTERM do not end the process: each asks the server to stop
/// (RawPrinterServer::requestStop), which finishes the job in progress first. The handlers in
/// place before come back when it goes. One at a time.
class TerminationSignals {
public:
    explicit TerminationSignals(RawPrinterServer& server);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
};
