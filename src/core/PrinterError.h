#pragma once

#include <exception>
#include <string>
#include <utility>

/// One of the two languages the program's texts exist in.
enum class ResolvedLanguage { chinese, english };

/// The language of the one text the error type writes itself: the description of
/// PrinterError::notConnected.
namespace ErrorLanguage {

/// Where that language comes from. Without a source (the command line) the environment's first
/// preferred language decides, once, on first use; the desktop application installs its own
/// interface language as the source, so the text follows the user's choice.
using Source = ResolvedLanguage (*)();
void setSource(Source source);
ResolvedLanguage current();
/// Chinese when the first preferred language starts with "zh", English otherwise.
ResolvedLanguage fromPreferred(const std::string& firstPreferredLanguage);

} // namespace ErrorLanguage

/// The program's one error type: a kind from a closed set and a message.
class PrinterError : public std::exception {
public:
    enum class Kind {
        invalidArgument,
        encodingFailed,
        deviceNotFound,
        openFailed,
        writeFailed,
        readFailed,
        commandFailed,
        notConnected,
    };

    static PrinterError invalidArgument(std::string message) {
        return {Kind::invalidArgument, std::move(message)};
    }
    static PrinterError encodingFailed(std::string message) {
        return {Kind::encodingFailed, std::move(message)};
    }
    static PrinterError deviceNotFound(std::string message) {
        return {Kind::deviceNotFound, std::move(message)};
    }
    static PrinterError openFailed(std::string message) {
        return {Kind::openFailed, std::move(message)};
    }
    static PrinterError writeFailed(std::string message) {
        return {Kind::writeFailed, std::move(message)};
    }
    static PrinterError readFailed(std::string message) {
        return {Kind::readFailed, std::move(message)};
    }
    static PrinterError commandFailed(std::string message) {
        return {Kind::commandFailed, std::move(message)};
    }
    static PrinterError notConnected() { return {Kind::notConnected, {}}; }

    Kind kind() const noexcept { return kind_; }
    /// The payload; empty for notConnected.
    const std::string& message() const noexcept { return message_; }
    /// What users see: the message itself, or the localized text for notConnected.
    std::string errorDescription() const;
    const char* what() const noexcept override;

    bool operator==(const PrinterError& other) const {
        return kind_ == other.kind_ && message_ == other.message_;
    }

private:
    PrinterError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};
