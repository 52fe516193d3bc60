#pragma once

#include "Bytes.h"
#include "ProgramRun.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// A private CUPS scheduler for one test: its own configuration, spool and logs in a fresh
/// temporary directory, reachable only through a unix socket in that directory, so several
/// rigs can run at once in parallel test processes. While it lives, CUPS_SERVER points this
/// process (and every child it starts) at it.
class CupsRig {
public:
    /// Starts `/usr/sbin/cupsd -f` and waits until it answers. Throws std::runtime_error with
    /// the end of the scheduler's log when it cannot be started. The scheduler is also ended
    /// when the thread that created the rig exits, so a crashed test leaves none behind.
    CupsRig();
    /// Stops the scheduler, removes the directory and restores CUPS_SERVER, LPDEST, PRINTER.
    ~CupsRig();
    CupsRig(const CupsRig&) = delete;
    CupsRig& operator=(const CupsRig&) = delete;

    /// Adds a queue whose device is a file; raw jobs (-o raw) and PDF documents arrive byte
    /// for byte in that file. Returns the file's path. enabled=false leaves the queue
    /// disabled (jobs stay pending), accepting=false makes it refuse new jobs.
    std::string addQueue(const std::string& name, bool enabled = true, bool accepting = true);
    /// Like addQueue, but the queue's driver offers only Letter paper and no custom sizes.
    std::string addFixedPaperQueue(const std::string& name);
    /// Adds a driverless queue for an IPP Everywhere printer (`lpadmin -m everywhere`): the
    /// scheduler asks the printer what it takes and turns documents into its raster format
    /// with its filters (cups-filters, Ghostscript) before the ipp backend sends them. Returns
    /// once the queue is set up that way.
    void addEverywhereQueue(const std::string& name, const std::string& printerURI);
    /// Adds a raw queue whose device is a network printer on 127.0.0.1 (socket backend): raw
    /// jobs reach it byte for byte.
    void addSocketQueue(const std::string& name, std::uint16_t port);
    void setDefault(const std::string& name);
    /// Stops the scheduler now; for tests of a scheduler that is down.
    void stop();
    /// The scheduler's socket path (the value of CUPS_SERVER).
    const std::string& server() const { return socket_; }
    /// The rig's private temporary directory (removed with the rig).
    const std::string& directory() const { return directory_; }

    /// Waits until the queue has no unfinished job, then returns the device file's bytes
    /// (empty if nothing was written). A job still unfinished after the timeout is a test
    /// failure; the bytes written so far are returned.
    Bytes waitForOutput(const std::string& name,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    /// Jobs the scheduler knows for the queue (every queue when empty), finished ones included.
    std::size_t jobCount(const std::string& name = {});
    /// Jobs of the queue not yet completed (pending, held, processing), without waiting.
    std::size_t unfinishedJobs(const std::string& name);
    /// The queue's device file as it is now.
    Bytes output(const std::string& name) const;

    /// Runs a program through runProgram in the C locale (LANG and LC_ALL "C" unless the
    /// changes set them), so the scheduler's tools print the texts the tests look for.
    static ProgramRun runTool(const std::string& path, const std::vector<std::string>& arguments,
                              const std::optional<Bytes>& input = std::nullopt,
                              EnvironmentChanges environment = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    std::string addQueueWithDriver(const std::string& name, const std::string& ppd);
    ProgramRun admin(const std::string& tool, const std::vector<std::string>& arguments);
    std::string logTail() const;

    std::string directory_;
    std::string socket_;
    std::string ppd_;
    std::string fixedPaperPpd_;
    pid_t pid_ = -1;
    EnvironmentChanges savedEnvironment_;
};
