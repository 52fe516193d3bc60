#pragma once

#include "Bytes.h"
#include "OwnerThread.h"
#include "PrinterTransport.h"
#include "StatusQuery.h"
#include "SystemChannels.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class SerialPortTransport;

/// The one open printer channel of the window, and the jobs written to it.
///
/// Jobs are written on a worker thread so the window stays alive during a long send; their
/// progress and their end are reported on the owner's thread, and not at all once the owner is
/// gone. Closing the channel while a job is being written closes it right after that write.
class ChannelSession {
public:
    using Progress = std::function<void(std::size_t taken, std::size_t total)>;
    /// Builds the job's bytes; runs on the worker, so a picture decodes off the owner's thread.
    using Build = std::function<Bytes()>;
    /// Called with the job's failure (building or writing it), or an empty pointer when the
    /// printer took every byte, and the job as far as it was built.
    using Finished = std::function<void(std::exception_ptr failure, const Bytes& job)>;

    /// `owner` is the object whose thread gets the reports; create the session on that thread.
    explicit ChannelSession(QObject* owner) : ownerThread_(owner) {}
    /// Drops the channel without closing it (its destructor releases the device); a job still
    /// being written keeps it until it ends.
    ~ChannelSession();
    ChannelSession(const ChannelSession&) = delete;
    ChannelSession& operator=(const ChannelSession&) = delete;

    bool isOpen() const { return channel_ != nullptr; }
    /// Opens the described channel and hands it `onReceive` for replies it reads on its own;
    /// throws the channel's PrinterError. Close the previous channel first.
    void open(const ChannelDescription& description, SystemChannels& channels,
              ReceiveHandler onReceive);
    std::string displayName() const;
    /// Closes and forgets the channel; nothing happens when none is open.
    void close();

    /// What the open serial channel received within its short wait (possibly nothing); throws
    /// notConnected when no serial channel is open, or the channel's read error.
    Bytes readSerialReply();

    /// Asks the open channel for the printer's status (queryStatus); the receive handler gets
    /// nothing meanwhile. Requires an open channel and no job being written; throws
    /// notConnected without one, or the query's errors.
    StatusReport queryStatus(std::chrono::milliseconds perReply);

    /// Builds the job and writes it whole to the open channel on a worker thread. `onProgress`
    /// and `onFinished` run on the owner's thread; progress reports may be merged, the last one
    /// before `onFinished` is never lost. Requires an open channel.
    void sendInBackground(Build build, Progress onProgress, Finished onFinished);

private:
    struct Job;

    OwnerThread ownerThread_;
    std::shared_ptr<PrinterTransport> channel_;
    /// The same channel when it is a serial port, for reading replies.
    SerialPortTransport* serial_ = nullptr;
    /// The job being written, if any.
    std::shared_ptr<Job> job_;
};
