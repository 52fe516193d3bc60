#pragma once

#include "PrinterTransport.h"
#include "ProcessRunner.h"

#include <chrono>
#include <string>

/// A CUPS queue as a byte channel: every job is one raw job through lp. Holds nothing open
/// between jobs.
///
/// send() keeps the channel contract (PrinterTransport.h). A job is spooled to a private file
/// first and handed to `lp -d NAME -o raw -` whole, lp reading it from that file, in a process
/// group of its own: a job reaches the scheduler whole or not at all. A signal that ends this
/// program while it spools leaves no job; once lp runs it takes the whole job, whatever happens
/// to this program (a Ctrl-C meant for it does not reach lp). lp's own refusal fails the job
/// with lp's message.
class CUPSTransport final : public PrinterTransport {
public:
    inline static const std::string defaultLpPath = "/usr/bin/lp";
    static constexpr std::size_t spoolPieceSize = 1024 * 1024;

    /// lp gets `timeLimit` plus a second for every MiB of the job before it counts as hung.
    explicit CUPSTransport(std::string printerName, std::string lpPath = defaultLpPath,
                           std::chrono::milliseconds timeLimit = ProcessRunner::defaultTimeLimit);
    ~CUPSTransport() override;

    std::string displayName() const override { return displayWording().chinese(); }
    Wording displayWording() const override;
    /// A queue sends nothing back: invalidArgument.
    std::unique_ptr<PrinterReplies> collectReplies() override;

    const std::string& printerName() const { return printerName_; }

protected:
    Wording failurePrefix() const override;
    std::size_t pieceSize() const override { return spoolPieceSize; }
    std::size_t writeSome(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override;
    void beginJob(std::size_t total) override;
    void endJob() override;
    void abandonJob() override;
    void closeChannel() override;

private:
    /// The private spool file of the job under way; -1 between jobs.
    int spool_ = -1;
    std::size_t total_ = 0;
    std::string printerName_;
    std::string lpPath_;
    std::chrono::milliseconds timeLimit_;
};
