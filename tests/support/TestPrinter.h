#pragma once

#include "Bytes.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/// How a printer's status replies misbehave on the line; by default they do not.
struct StatusQuirks {
    /// Each reply goes out this long after its query.
    std::chrono::milliseconds replyDelay{0};
    /// A byte sent unasked, `strayAfter` after the first reply.
    std::optional<std::uint8_t> stray;
    std::chrono::milliseconds strayAfter{100};
};

/// Answers the real-time status requests in a stream of job bytes the way a printer does: each
/// DLE EOT n (10 04 n, n 1 to 4) gets one reply byte, wherever it falls between reads.
class StatusResponder {
public:
    /// A printer that is ready: bits 1 and 4 set in every reply, nothing else.
    static constexpr std::array<std::uint8_t, 4> ready = {0x12, 0x12, 0x12, 0x12};

    /// The replies to n = 1 to 4; nullopt makes the printer stay silent.
    void setReplies(std::optional<std::array<std::uint8_t, 4>> replies);
    void setQuirks(const StatusQuirks& quirks);
    /// The bytes to send back for the next piece of the stream (after the reply delay).
    Bytes feed(const Bytes& piece);
    /// Bytes sent unasked whose time has come; the printer's thread asks every few milliseconds.
    Bytes due();

private:
    Bytes answerFor(const Bytes& piece);

    std::mutex mutex_;
    std::optional<std::array<std::uint8_t, 4>> replies_ = ready;
    StatusQuirks quirks_;
    std::optional<std::chrono::steady_clock::time_point> strayAt_;
    /// How much of "10 04" the stream ended with.
    int matched_ = 0;
};

/// How a TcpTestPrinter misbehaves; by default it does not.
struct TcpPrinterBehaviour {
    /// Takes this many bytes of a connection, then resets it (a printer that fails mid-job); 0
    /// resets each connection as soon as it is accepted.
    std::optional<std::size_t> resetAfter;
    /// Accepts connections but never reads from them.
    bool neverReads = false;
    /// Accepts each connection and closes it at once, reading nothing.
    bool closesAtOnce = false;
    /// Its receive buffer (SO_RCVBUF), when not 0: small buffers make a sender wait sooner.
    int receiveBuffer = 0;
};

/// A raw TCP printer on a loopback address (127.0.0.1 or ::1) and a free port, served by its own
/// thread one connection at a time. It keeps every job (the bytes of one connection) and answers
/// status requests through its responder.
class TcpTestPrinter {
public:
    using Behaviour = TcpPrinterBehaviour;

    explicit TcpTestPrinter(const std::string& loopbackAddress = "127.0.0.1",
                            Behaviour behaviour = {});
    ~TcpTestPrinter();
    TcpTestPrinter(const TcpTestPrinter&) = delete;
    TcpTestPrinter& operator=(const TcpTestPrinter&) = delete;

    std::uint16_t port() const { return port_; }
    /// "127.0.0.1:port" or "[::1]:port", as --host takes it.
    std::string hostOption() const;
    StatusResponder& responder() { return responder_; }
    /// Waits up to 30 s for the next connection to end; the bytes it carried, or nullopt.
    std::optional<Bytes> waitForJob();
    /// The same for the next connection that carried more than status requests (a print
    /// service also connects only to ask how the printer is).
    std::optional<Bytes> waitForPrintedJob();

    // While a job runs: what arrived so far, and the printer changing its mind.
    /// Everything the printer read in the current (or last) connection.
    Bytes received();
    /// Stops reading (its buffers fill up, the sender's stall), until resumeTaking().
    void stopTaking();
    void resumeTaking();
    /// Resets the current connection.
    void reset();

private:
    void serve();
    void serveConnection(int connection);
    bool stopping();

    std::string address_;
    Behaviour behaviour_;
    StatusResponder responder_;
    int listener_ = -1;
    int wake_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable jobEnded_;
    std::vector<Bytes> jobs_;
    Bytes current_;
    std::atomic<bool> taking_{true};
    std::atomic<bool> resetting_{false};
    std::thread thread_;
};

/// Whether a job is nothing but status requests (DLE EOT n).
bool onlyStatusRequests(const Bytes& job);
/// The job without the status requests it starts with: what the printer prints.
Bytes withoutLeadingStatusRequests(const Bytes& job);

/// A port on 127.0.0.1 that is bound but does not listen: connecting to it is refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

/// A listening port on 127.0.0.1 whose queue of unaccepted connections is full, so the system
/// drops further connection requests: a connect to it gets no answer at all.
class UnansweringPort {
public:
    UnansweringPort();
    ~UnansweringPort();
    UnansweringPort(const UnansweringPort&) = delete;
    UnansweringPort& operator=(const UnansweringPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> waiting_;
    std::uint16_t port_ = 0;
};

/// A serial printer on a pseudo-terminal: the test opens `path()` like a device, a thread on the
/// other side answers status requests and keeps what it received.
class PtyTestPrinter {
public:
    PtyTestPrinter();
    ~PtyTestPrinter();
    PtyTestPrinter(const PtyTestPrinter&) = delete;
    PtyTestPrinter& operator=(const PtyTestPrinter&) = delete;

    const std::string& path() const { return path_; }
    StatusResponder& responder() { return responder_; }

    /// Everything the printer read so far.
    Bytes received();
    /// Stops reading (the line's buffers fill up, the sender's stall), until resumeTaking().
    void stopTaking();
    void resumeTaking();
    /// Hangs the line up from the printer's side.
    void hangUp();

private:
    void serve();

    StatusResponder responder_;
    std::mutex mutex_;
    Bytes received_;
    std::atomic<bool> taking_{true};
    std::atomic<bool> hangingUp_{false};
    int master_ = -1;
    /// Kept open so the line stays up between the channel's opens.
    int slave_ = -1;
    int wake_ = -1;
    std::string path_;
    std::thread thread_;
};
