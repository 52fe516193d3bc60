/*
 * Serialises all work on one printer channel through a private WorkQueue. Worker holds the open
 * channel and is touched only by queued tasks. Job is shared between the owner's thread and the
 * task that writes it: it holds the stop_source and atomic byte counts. Every operation posts a
 * task whose result is posted back through OwnerThread. generation_ lets open() ignore an answer
 * that a later open() or close() has made stale. job_ is set while a job is being built or
 * written.
 */
#include "ChannelSession.h"

#include "PrinterError.h"
#include "SerialPortTransport.h"

#include <algorithm>
#include <atomic>
#include <utility>

/// What only the worker touches: the open channel.
struct ChannelSession::Worker {
    // Null when nothing is open, including after a failed open.
    std::shared_ptr<PrinterTransport> channel;
    /// The same channel when it is a serial port, for reading replies.
    SerialPortTransport* serial = nullptr;

    // Does nothing when no channel is open.
    void closeChannel() {
        if (!channel) {
            return;
        }
        // The channel is cleared before closing, so a close that throws still leaves the worker
        // with no channel.
        const std::shared_ptr<PrinterTransport> closing = std::exchange(channel, nullptr);
        serial = nullptr;
        try {
            closing->close();
        } catch (...) {
            // Closing releases the device whatever happens; nobody is left to tell.
        }
    }
};

/// What the owner's thread and the worker writing one job share.
struct ChannelSession::Job {
    // Stop is requested by cancel(), close() and open(). Its token is passed to the channel's
    // send() so the write can end early.
    std::stop_source stop;
    std::atomic<std::size_t> taken{0};
    std::atomic<std::size_t> total{0};
    // Set while a progress report is posted and not yet run, so at most one is queued at a time.
    std::atomic<bool> progressQueued{false};
};

ChannelSession::ChannelSession(QObject* owner)
    : ownerThread_(owner), worker_(std::make_shared<Worker>()) {}

// The queue finishes what it was given; the channel goes with the last task that holds it,
// without being closed.
ChannelSession::~ChannelSession() = default;

void ChannelSession::open(const ChannelDescription& description, const SystemChannels& channels,
                          ReceiveHandler onReceive, Opened onOpened) {
    // The running job is stopped first, so it does not keep writing to a channel that open()
    // replaces.
    if (job_) {
        job_->stop.request_stop(); // the channel it writes to is about to close
    }
    const unsigned generation = ++generation_;
    // The state is "opening" at once; it becomes "open" only when the worker's answer arrives with
    // the current generation.
    state_ = State::opening;
    displayName_ = Wording();
    queue_->post([this, worker = worker_, description, channels = SystemChannels(channels),
                  onReceive = std::move(onReceive), owner = ownerThread_, generation,
                  onOpened = std::move(onOpened)]() mutable {
        // Runs after any work queued earlier, so a job that started first ends before its channel
        // is closed.
        worker->closeChannel();
        std::exception_ptr failure;
        Wording name;
        try {
            // A serial channel also keeps its typed pointer, which readSerialReply() needs.
            if (const auto* serialChannel = std::get_if<SerialChannel>(&description)) {
                std::unique_ptr<SerialPortTransport> port = channels.openSerial(*serialChannel);
                worker->serial = port.get();
                worker->channel = std::move(port);
            } else {
                worker->channel = channels.open(description);
            }
            worker->channel->setReceiveHandler(std::move(onReceive));
            name = worker->channel->displayWording();
        } catch (...) {
            failure = std::current_exception();
            // After a failure no channel is left, so a later send() ends with noChannel.
            worker->channel.reset();
            worker->serial = nullptr;
        }
        owner.post([this, generation, failure, name, onOpened = std::move(onOpened)] {
            // Example: open() sets generation 1, then close() sets it to 2. When the answer for 1
            // arrives, it is dropped and the state stays closed.
            if (generation != generation_) {
                return; // closed or opened again meanwhile; the worker closes this one
            }
            state_ = failure ? State::closed : State::open;
            displayName_ = name;
            onOpened(failure);
        });
    });
}

void ChannelSession::close() {
    // Returns early only when the session is closed and has no job; an "opening" state still goes
    // on.
    if (state_ == State::closed && !job_) {
        return;
    }
    ++generation_;
    state_ = State::closed;
    displayName_ = Wording();
    if (job_) {
        job_->stop.request_stop();
    }
    // The close is queued behind earlier work; the stop requested above makes a running job end
    // first.
    queue_->post([worker = worker_] { worker->closeChannel(); });
}

void ChannelSession::send(Build build, Progress onProgress, Finished onFinished) {
    auto job = std::make_shared<Job>();
    // A newer job replaces job_. The older one's finish clears job_ only if it is still the same
    // job.
    job_ = job;
    // Progress is posted at most once at a time and reads the latest count when it runs, so a
    // job of many small pieces does not flood the owner's event queue.
    auto report = [job, onProgress = std::move(onProgress)] {
        job->progressQueued = false;
        if (onProgress) {
            onProgress(job->taken.load(), job->total.load());
        }
    };
    queue_->post([this, worker = worker_, job, build = std::move(build), owner = ownerThread_,
                  report, onFinished = std::move(onFinished)] {
        JobResult result;
        try {
            // This happens when open() failed or close() ran before this task's turn; no build or
            // write is tried.
            if (!worker->channel) {
                result.noChannel = true;
            } else {
                const Bytes bytes = build();
                result.total = bytes.size();
                job->total = bytes.size();
                // Copies the first min(size, 256) bytes for the log.
                result.head.assign(
                    bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), headLimit)));
                worker->channel->send(
                    bytes,
                    [&](std::size_t taken, std::size_t) {
                        // Runs on the worker. exchange() posts a report only when none is pending;
                        // that report then reads the latest count.
                        job->taken = taken;
                        if (!job->progressQueued.exchange(true)) {
                            owner.post(report);
                        }
                    },
                    job->stop.get_token());
                // After a full write, the count is set to the whole job, whatever the last
                // progress call said.
                job->taken = bytes.size();
            }
        } catch (...) {
            result.failure = std::current_exception();
            // A failure counts as cancelled only if a stop had been requested by then.
            result.cancelled = job->stop.stop_requested();
        }
        result.taken = job->taken.load();
        owner.post([this, job, result, report, onFinished] {
            // job_ is left alone if a newer job has replaced it.
            if (job_ == job) {
                job_.reset();
            }
            if (!result.noChannel) {
                // A last report shows the final counts; it is skipped when no channel existed.
                report();
            }
            onFinished(result);
        });
    });
}

void ChannelSession::cancel() {
    if (job_) {
        job_->stop.request_stop();
    }
}

void ChannelSession::queryStatus(std::chrono::milliseconds perReply,
                                 Answer<StatusReport> onAnswer) {
    queue_->post(
        [worker = worker_, perReply, owner = ownerThread_, onAnswer = std::move(onAnswer)] {
            std::exception_ptr failure;
            StatusReport report;
            try {
                if (!worker->channel) {
                    // With no channel open, the answer carries notConnected.
                    throw PrinterError::notConnected();
                }
                report = ::queryStatus(*worker->channel, perReply);
            } catch (...) {
                failure = std::current_exception();
            }
            owner.post([onAnswer, failure, report] { onAnswer(failure, report); });
        });
}

void ChannelSession::readSerialReply(Answer<Bytes> onAnswer) {
    queue_->post([worker = worker_, owner = ownerThread_, onAnswer = std::move(onAnswer)] {
        std::exception_ptr failure;
        Bytes reply;
        try {
            if (worker->serial == nullptr) {
                // Only a serial channel sets this pointer, so every other channel kind answers
                // notConnected.
                throw PrinterError::notConnected();
            }
            reply = worker->serial->readAvailable();
        } catch (...) {
            failure = std::current_exception();
        }
        owner.post([onAnswer, failure, reply] { onAnswer(failure, reply); });
    });
}
