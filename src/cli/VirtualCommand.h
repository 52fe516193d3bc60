#pragma once

#include "CommandLineInterface.h"

/// `qz-printer virtual`: this program as the printer, for testing senders without paper. It
/// takes raw jobs on a TCP port (--listen HOST:PORT, 127.0.0.1:9100 by default) or a
/// pseudo-terminal (--listen pty), answers status requests in the state of --status (changed
/// while it runs through the file DIR/status), and keeps each job in the --output folder as its
/// bytes, its paper as the preview draws it and the preview's findings (JobFolder). One line on
/// standard output says where it listens, one each job, one when it stops; notices go to
/// standard error. Runs until SIGINT or SIGTERM, finishing the job in progress, then returns 0.
/// Throws PrinterError for bad options and when it cannot listen or write its folder.
namespace VirtualCommand {

int run(const CommandLineInterface::Options& options, CommandLineEnvironment& environment);

} // namespace VirtualCommand
