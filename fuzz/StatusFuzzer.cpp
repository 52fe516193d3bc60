// What comes back from a printer and what a user types as its address: decoding status replies
// never throws anything but readFailed and agrees with its own JSON; asking a printer whose line
// carries any bytes, in any chunks, ends after a bounded number of queries with four replies or
// readFailed; and a network address that reads back from its display name gives the same address.

#include "NetworkTransport.h"
#include "PrinterError.h"
#include "PrinterStatus.h"
#include "StatusQuery.h"

#include <cstdlib>
#include <deque>
#include <string>

namespace {

/// A printer line played from the input: after each query, the next input byte says how many
/// chunks arrive (its low two bits, none meaning silence), and the bytes after it are those
/// chunks, one byte each. So replies can be missing, doubled or followed by strays.
class ScriptedLine final : public PrinterTransport, public PrinterReplies {
public:
    explicit ScriptedLine(const Bytes& script) : script_(script) {}
    ~ScriptedLine() override { close(); }
    std::size_t queries = 0;

    std::string displayName() const override { return "scripted"; }
    std::unique_ptr<PrinterReplies> collectReplies() override {
        struct View final : PrinterReplies {
            explicit View(ScriptedLine& line) : line(line) {}
            void discard() override { line.discard(); }
            std::optional<Bytes> next(Clock::time_point deadline) override {
                return line.next(deadline);
            }
            ScriptedLine& line;
        };
        return std::make_unique<View>(*this);
    }
    void discard() override { arrived_.clear(); }
    std::optional<Bytes> next(Clock::time_point) override {
        if (arrived_.empty()) {
            return std::nullopt;
        }
        Bytes chunk{arrived_.front()};
        arrived_.pop_front();
        return chunk;
    }

protected:
    Wording failurePrefix() const override { return Wording("scripted"); }
    std::size_t pieceSize() const override { return 64; }
    std::size_t writeSome(std::span<const std::uint8_t> bytes, Clock::time_point) override {
        ++queries;
        if (at_ < script_.size()) {
            const std::size_t count = script_[at_++] & 3u;
            for (std::size_t i = 0; i < count && at_ < script_.size(); ++i) {
                arrived_.push_back(script_[at_++]);
            }
        }
        return bytes.size();
    }
    void closeChannel() override {}

private:
    const Bytes& script_;
    std::size_t at_ = 0;
    std::deque<std::uint8_t> arrived_;
};

void askScriptedPrinter(const Bytes& script) {
    ScriptedLine line(script);
    try {
        const StatusReport report = queryStatus(line, std::chrono::milliseconds(1));
        if (report.replies.size() != 4 || line.queries % 4 != 0 || line.queries < 8) {
            std::abort();
        }
    } catch (const PrinterError& error) {
        if (error.kind() != PrinterError::Kind::readFailed) {
            std::abort();
        }
    }
    if (line.queries > 20) {
        std::abort();
    }
}

void decodeReplies(const Bytes& replies) {
    try {
        const PrinterStatus::Conditions conditions = PrinterStatus::decode(replies);
        const std::string json = PrinterStatus::json(conditions, replies);
        const bool ready = json.find("\"ready\":true") != std::string::npos;
        if (replies.size() != 4 || ready == conditions.stopsPrinting() ||
            PrinterStatus::describe(conditions).empty()) {
            std::abort();
        }
    } catch (const PrinterError& error) {
        if (error.kind() != PrinterError::Kind::readFailed) {
            std::abort();
        }
    }
}

void parseAddress(const std::string& text) {
    try {
        const NetworkAddress address = NetworkAddress::parse(text);
        if (address.host.empty() || address.port == 0 ||
            NetworkAddress::parse(address.displayName()) != address) {
            std::abort();
        }
    } catch (const PrinterError& error) {
        if (error.kind() != PrinterError::Kind::invalidArgument) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input(data, data + size);
    decodeReplies(input);
    askScriptedPrinter(input);
    parseAddress(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
