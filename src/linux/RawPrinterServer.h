#pragma once

#include "Bytes.h"
#include "NetworkAddress.h"
#include "PrinterStatus.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

/// How a RawPrinterServer treats its senders.
struct RawPrinterSettings {
    /// A connection that sends nothing for this long is ended: dropped on TCP, its job ended on
    /// the terminal. Not counted while a job waits for the printer.
    std::chrono::milliseconds idleLimit{10000};
    /// A job keeps at most this many bytes; the rest is taken and counted, not kept.
    std::size_t maxJobBytes = std::size_t{64} * 1024 * 1024;
};

/// A printer's receiving end, for testing senders without paper: a raw TCP port (the protocol of
/// port 9100) or a pseudo-terminal standing in for a serial line. It serves one connection at a
/// time, as a printer does, while the others wait in the system's queue. Each connection is one
/// job; on the terminal, which has no connections, a job ends when the sender closes the line or
/// goes quiet. Status requests (DLE EOT 1 to 4) are answered the moment they arrive, in the state
/// the owner gives; while that state stops printing, no job bytes are taken.
class RawPrinterServer {
public:
    using Settings = RawPrinterSettings;

    enum class JobEnd {
        closed,  ///< the sender ended the connection or closed the line
        idle,    ///< nothing came for the idle limit
        stopped, ///< a stop request ended it before its sender did
    };

    /// What one connection (on the terminal: one job) carried.
    struct ReceivedJob {
        Bytes bytes;                    ///< the first maxJobBytes bytes, status requests included
        std::uint64_t received = 0;     ///< every byte taken, those past maxJobBytes too
        std::size_t statusRequests = 0; ///< the DLE EOT n answered
        JobEnd end = JobEnd::closed;

        /// Whether it carried nothing but status requests (or nothing at all).
        bool onlyStatusRequests() const { return received == 3 * std::uint64_t{statusRequests}; }
    };

    /// What the server asks its owner and tells it; all called on the thread that serves.
    struct Hooks {
        /// The printer's state: asked before each read, for each status request, and every
        /// 100 ms meanwhile, so a change is seen without traffic.
        std::function<PrinterStatus::Conditions()> conditions;
        /// Each connection as it ends (on the terminal: each job), once its descriptor is closed.
        std::function<void(ReceivedJob&&)> connectionEnded;
        /// The job in progress is no longer taken because the state stops printing; the bytes it
        /// has so far.
        std::function<void(std::uint64_t received)> jobHeld;
        /// The held job is taken again.
        std::function<void()> jobResumed;
        /// A stop was asked for while a job is in progress: it is finished first.
        std::function<void()> finishingJob;
    };

    /// Listens on the address; port 0 takes a free port. Throws PrinterError openFailed.
    static std::unique_ptr<RawPrinterServer> listen(const NetworkAddress& address,
                                                    Settings settings = {});
    /// Opens a pseudo-terminal in raw mode, for serial senders. Throws PrinterError openFailed.
    static std::unique_ptr<RawPrinterServer> pseudoTerminal(Settings settings = {});

    ~RawPrinterServer();
    RawPrinterServer(const RawPrinterServer&) = delete;
    RawPrinterServer& operator=(const RawPrinterServer&) = delete;

    /// Where senders reach it: "127.0.0.1:9100" (with the port it got) or the terminal's path.
    const std::string& where() const { return where_; }
    bool isPseudoTerminal() const { return listener_ < 0; }

    /// Serves until a stop is requested. A job in progress (a connection that carried any byte)
    /// is finished first; a second request ends it where it is, and so does any request while
    /// the job waits for the printer.
    void serve(const Hooks& hooks);
    /// Asks serve() to stop; safe from a signal handler and from any thread.
    void requestStop() noexcept;

private:
    RawPrinterServer(Settings settings);

    void serveConnections(const Hooks& hooks);
    void serveTerminal(const Hooks& hooks);
    /// Takes one job from `fd`: a TCP connection, or the terminal's master side.
    ReceivedJob receive(int fd, const Hooks& hooks);
    /// Reads the terminal's opens and closes; whether a sender closed it.
    bool senderClosedTerminal();

    /// What woke a wait().
    struct Woken {
        bool descriptor = false;
        bool watch = false;
    };
    /// Waits up to `timeoutMs` for `fd` or `watch` (each when not negative) to be readable, or
    /// for a stop request.
    Woken wait(int fd, int watch, int timeoutMs);

    Settings settings_;
    std::string where_;
    int listener_ = -1;
    int terminal_ = -1;       ///< the master side of the pseudo-terminal
    int terminalWatch_ = -1;  ///< its opens and closes (inotify)
    int terminalSenders_ = 0; ///< how many hold it open
    int stopEvent_ = -1;
    std::atomic<int> stopRequests_{0};
};
