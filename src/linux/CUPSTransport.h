#pragma once

#include "PrinterTransport.h"
#include "ProcessRunner.h"

#include <chrono>
#include <string>

/// A CUPS queue as a byte channel: every send is one raw job through lp. Holds nothing open.
class CUPSTransport final : public PrinterTransport {
public:
    inline static const std::string defaultLpPath = "/usr/bin/lp";

    /// lp gets `timeLimit` plus a second for every MiB of the job before it counts as hung.
    explicit CUPSTransport(std::string printerName, std::string lpPath = defaultLpPath,
                           std::chrono::milliseconds timeLimit = ProcessRunner::defaultTimeLimit);

    std::string displayName() const override { return "CUPS：" + printerName_; }
    /// Runs `lp -d NAME -o raw -` with the bytes on its standard input; throws commandFailed
    /// with lp's own message when it refuses the job, or when lp hangs.
    /// The whole job counts as one piece: progress is reported once lp has taken it.
    using PrinterTransport::send;
    void send(const Bytes& bytes, const SendProgress& progress) override;
    void close() override {}

    const std::string& printerName() const { return printerName_; }

private:
    std::string printerName_;
    std::string lpPath_;
    std::chrono::milliseconds timeLimit_;
};
