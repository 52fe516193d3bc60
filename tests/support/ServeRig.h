#pragma once

#include "ProgramRun.h"
#include "TemporaryDirectory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The print service (`qz-printer serve`, the built program) for one test: a fresh state folder,
/// a free port on 127.0.0.1, DNS-SD off, and one printer named "Receipt" at a channel address
/// (none for an empty address). More options follow these and replace them (another --state).
/// Its outputs go to a file in the rig's folder. The service is stopped (SIGTERM) with the rig.
class ServeRig {
public:
    /// Starts the service and waits until it answers on its port; throws std::runtime_error with
    /// its output when it does not start.
    explicit ServeRig(const std::string& printerAddress,
                      const std::vector<std::string>& moreOptions = {});
    ~ServeRig();
    ServeRig(const ServeRig&) = delete;
    ServeRig& operator=(const ServeRig&) = delete;

    std::uint16_t port() const { return port_; }
    /// ipp://127.0.0.1:PORT/ipp/print/Receipt
    std::string printerURI() const;
    const std::filesystem::path& stateDirectory() const { return state_.path(); }
    /// What the service wrote on its outputs, and its log.
    std::string output() const;
    std::string log() const;
    /// Stops the service now: its exit status.
    int stop();

    /// A TCP port on 127.0.0.1 that nothing listens on at the time of asking.
    static std::uint16_t freePort();

private:
    TemporaryDirectory state_;
    std::uint16_t port_ = 0;
    std::unique_ptr<BackgroundProgram> program_;
};
