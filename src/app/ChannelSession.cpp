#include "ChannelSession.h"

#include "PrinterError.h"
#include "SerialPortTransport.h"

#include <QThreadPool>
#include <atomic>
#include <mutex>
#include <utility>

/// What the main thread and the worker writing one job share.
struct ChannelSession::Job {
    std::shared_ptr<PrinterTransport> channel;
    std::mutex mutex;
    bool writing = true;     // guarded by mutex
    bool closeAfter = false; // guarded by mutex
    std::atomic<std::size_t> written{0};
    std::atomic<std::size_t> total{0};
    std::atomic<bool> progressQueued{false};

    /// Closes now when the write is over, else asks the worker to close right after it.
    void closeChannel() {
        std::unique_lock lock(mutex);
        if (writing) {
            closeAfter = true;
            return;
        }
        lock.unlock();
        channel->close();
    }
};

// A job still being written holds its own reference and drops the channel when it ends.
ChannelSession::~ChannelSession() = default;

void ChannelSession::open(const ChannelDescription& description, SystemChannels& channels,
                          ReceiveHandler onReceive) {
    std::shared_ptr<PrinterTransport> channel;
    SerialPortTransport* serial = nullptr;
    if (const auto* serialChannel = std::get_if<SerialChannel>(&description)) {
        std::unique_ptr<SerialPortTransport> port = channels.openSerial(*serialChannel);
        serial = port.get();
        channel = std::move(port);
    } else {
        channel = channels.open(description);
    }
    channel->setReceiveHandler(onReceive);
    channel_ = std::move(channel);
    serial_ = serial;
}

std::string ChannelSession::displayName() const {
    return channel_ ? channel_->displayName() : std::string();
}

void ChannelSession::close() {
    if (!channel_) {
        return;
    }
    // Forgotten first, so the session is closed even when closing the device fails.
    const std::shared_ptr<PrinterTransport> channel = std::exchange(channel_, nullptr);
    serial_ = nullptr;
    if (job_ && job_->channel == channel) {
        job_->closeChannel();
    } else {
        channel->close();
    }
}

Bytes ChannelSession::readSerialReply() {
    if (serial_ == nullptr) {
        throw PrinterError::notConnected();
    }
    return serial_->readAvailable();
}

StatusReport ChannelSession::queryStatus(std::chrono::milliseconds perReply) {
    if (!channel_) {
        throw PrinterError::notConnected();
    }
    return ::queryStatus(*channel_, perReply);
}

void ChannelSession::sendInBackground(Build build, Progress onProgress, Finished onFinished) {
    auto job = std::make_shared<Job>();
    job->channel = channel_;
    job_ = job;

    // Progress is posted at most once at a time and reads the latest count when it runs, so a
    // job of many small pieces does not flood the owner's event queue.
    auto report = [job, onProgress = std::move(onProgress)] {
        job->progressQueued = false;
        onProgress(job->written.load(), job->total.load());
    };
    auto finish = [this, job, report, onFinished = std::move(onFinished)](
                      std::exception_ptr failure, const Bytes& bytes) {
        report();
        if (job_ == job) {
            job_.reset();
        }
        onFinished(std::move(failure), bytes);
    };

    QThreadPool::globalInstance()->start([job, build = std::move(build), owner = ownerThread_,
                                          report = std::move(report), finish = std::move(finish)] {
        std::exception_ptr failure;
        auto bytes = std::make_shared<Bytes>();
        try {
            *bytes = build();
            job->total = bytes->size();
            job->channel->send(*bytes, [&](std::size_t taken, std::size_t) {
                job->written = taken;
                if (!job->progressQueued.exchange(true)) {
                    owner.post(report);
                }
            });
        } catch (...) {
            failure = std::current_exception();
        }
        bool closeNow = false;
        {
            std::lock_guard lock(job->mutex);
            job->writing = false;
            closeNow = job->closeAfter;
        }
        if (closeNow) {
            try {
                job->channel->close();
            } catch (...) {
                // Closing after a write only releases the device; there is nobody to tell.
            }
        }
        owner.post([finish, failure, bytes] { finish(failure, *bytes); });
    });
}
