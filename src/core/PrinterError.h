#pragma once

#include "Wording.h"

#include <exception>
#include <string>
#include <utility>

/// The language of the one text the error type words itself: the description of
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

/// The program's one error type: a kind from a closed set and what to say about it, kept as a
/// Wording so that each front end words it in its own language (the command line in Chinese,
/// the window in the user's choice).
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

    static PrinterError invalidArgument(Wording message) {
        return {Kind::invalidArgument, std::move(message)};
    }
    static PrinterError encodingFailed(Wording message) {
        return {Kind::encodingFailed, std::move(message)};
    }
    static PrinterError deviceNotFound(Wording message) {
        return {Kind::deviceNotFound, std::move(message)};
    }
    static PrinterError openFailed(Wording message) {
        return {Kind::openFailed, std::move(message)};
    }
    static PrinterError writeFailed(Wording message) {
        return {Kind::writeFailed, std::move(message)};
    }
    static PrinterError readFailed(Wording message) {
        return {Kind::readFailed, std::move(message)};
    }
    static PrinterError commandFailed(Wording message) {
        return {Kind::commandFailed, std::move(message)};
    }
    static PrinterError notConnected();

    Kind kind() const noexcept { return kind_; }
    /// What to say, in either language.
    const Wording& wording() const noexcept { return wording_; }
    /// The message in Chinese, as the command line shows it; empty for notConnected, which
    /// carries no message of its own.
    const std::string& message() const noexcept { return chinese_; }
    /// The message in that language.
    std::string message(ResolvedLanguage language) const { return wording_.in(language); }
    /// What users see: the Chinese message, or notConnected in ErrorLanguage::current().
    std::string errorDescription() const;
    const char* what() const noexcept override;

    /// The same kind saying the same (in Chinese).
    bool operator==(const PrinterError& other) const {
        return kind_ == other.kind_ && chinese_ == other.chinese_;
    }

private:
    PrinterError(Kind kind, Wording wording)
        : kind_(kind), wording_(std::move(wording)),
          chinese_(kind == Kind::notConnected ? std::string() : wording_.chinese()) {}

    Kind kind_;
    Wording wording_;
    std::string chinese_;
};
