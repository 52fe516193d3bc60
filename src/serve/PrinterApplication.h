#pragma once

#include <map>
#include <ostream>
#include <string>

/// The `serve` command: this program's printers as IPP Everywhere printers on the network, on
/// PAPPL. One PAPPL system with a web interface (adding printers, jobs, the log), the printers
/// kept in the state folder from run to run, one more added from the options, announced with
/// DNS-SD where the system runs Avahi.
namespace PrinterApplication {

/// Runs until SIGTERM or SIGINT, then returns 0 once the jobs in progress have ended. Writes
/// where it listens and each printer's address to `out`. Throws PrinterError for options that
/// are wrong and for a start that fails (a state folder it cannot create, a port it cannot
/// listen on).
int run(const std::map<std::string, std::string>& options, std::ostream& out);

} // namespace PrinterApplication
