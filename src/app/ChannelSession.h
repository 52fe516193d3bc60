#pragma once

#include "Bytes.h"
#include "OwnerThread.h"
#include "PrinterTransport.h"
#include "StatusQuery.h"
#include "SystemChannels.h"
#include "WorkQueue.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

/// The one printer channel of the window, and everything done with it: opening, closing, jobs,
/// status questions and serial reads all run in turn on a worker of its own, so that nothing a
/// printer does (or fails to do) holds up the window. Their results come back on the owner's
/// thread, and not at all once the owner is gone.
///
/// Call it on the owner's thread. What it says about the channel (open or not, its name) is the
/// owner's view: a channel counts as open once the worker opened it and said so.
class ChannelSession {
public:
    enum class State { closed, opening, open };

    /// How a job ended.
    struct JobResult {
        std::exception_ptr failure; ///< building or writing it failed; empty when sent
        bool cancelled = false;     ///< stopped by cancel(), or by close() while it ran
        bool noChannel = false;     ///< nothing was open when its turn came (opening failed)
        std::size_t taken = 0;      ///< bytes the printer acknowledged
        std::size_t total = 0;      ///< bytes in the job (as far as it was built)
        Bytes head;                 ///< its first bytes, at most headLimit
    };
    static constexpr std::size_t headLimit = 256;

    using Build = std::function<Bytes()>;
    using Progress = std::function<void(std::size_t taken, std::size_t total)>;
    using Finished = std::function<void(const JobResult&)>;
    using Opened = std::function<void(std::exception_ptr failure)>;
    template <typename T> using Answer = std::function<void(std::exception_ptr failure, T value)>;

    /// `owner` is the object whose thread gets the results; create the session on that thread.
    explicit ChannelSession(QObject* owner);
    /// Drops the channel without closing it (its destructor releases the device) once the work
    /// queued so far has ended; a job being written is not stopped.
    ~ChannelSession();
    ChannelSession(const ChannelSession&) = delete;
    ChannelSession& operator=(const ChannelSession&) = delete;

    State state() const { return state_; }
    bool isOpen() const { return state_ == State::open; }
    /// The open channel's name, in either language; empty when none is open.
    const Wording& displayName() const { return displayName_; }
    /// Whether a job is being built or written.
    bool isWriting() const { return job_ != nullptr; }

    /// Closes whatever channel is open, then opens the described one and hands it `onReceive`
    /// for replies it reads on its own. `onOpened` gets the channel's PrinterError, or nothing
    /// once it is open; it is not called when close() or another open() came in between.
    void open(const ChannelDescription& description, const SystemChannels& channels,
              ReceiveHandler onReceive, Opened onOpened);
    /// Closes the channel: a job being written is stopped first, then the worker closes the
    /// channel. Nothing happens when none is open or opening.
    void close();

    /// Builds the job and writes it whole to the channel, after the work queued before it.
    /// `onProgress` (merged, at most one waiting at a time) and `onFinished` run on the owner's
    /// thread.
    void send(Build build, Progress onProgress, Finished onFinished);
    /// Asks the job being written to stop; it ends within the channel's longest wait and
    /// reports how much the printer took.
    void cancel();

    /// Asks the channel for the printer's status (queryStatus).
    void queryStatus(std::chrono::milliseconds perReply, Answer<StatusReport> onAnswer);
    /// What the serial channel received within its short wait (possibly nothing); notConnected
    /// when the open channel is no serial port.
    void readSerialReply(Answer<Bytes> onAnswer);

    /// Waits until the worker has nothing left to do; for tests.
    void waitUntilIdle() { queue_->waitUntilIdle(); }

private:
    struct Worker;
    struct Job;

    OwnerThread ownerThread_;
    std::shared_ptr<WorkQueue> queue_ = WorkQueue::create();
    std::shared_ptr<Worker> worker_;
    State state_ = State::closed;
    Wording displayName_;
    /// Counts open() and close() calls, so that an answer to an earlier one is recognised.
    unsigned generation_ = 0;
    std::shared_ptr<Job> job_;
};
