#pragma once

#include "PrinterStatus.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

/// The states the virtual printer can be put in, by word, and what it reports in each.
namespace PrinterStateWords {

struct State {
    const char* word;
    PrinterStatus::Conditions conditions;
};
/// ready, paper-near-end, paper-out, cover-open, offline.
extern const std::vector<State> states;
/// "ready、paper-near-end、...": the words, for messages.
std::string list();
std::optional<PrinterStatus::Conditions> conditions(std::string_view word);

} // namespace PrinterStateWords

/// The file through which the virtual printer's state is changed while it runs: it holds one
/// state word, and whatever writes another word there (`echo paper-out > DIR/status`) changes
/// the state from the next look on. The file is read at every look, so a change is never missed
/// and never seen late.
class StatusControlFile {
public:
    /// Writes `word` (one of PrinterStateWords) into the file at `path` as the state to start
    /// in. Notices (a change of state, a word that is none) go to `notices`. Throws PrinterError
    /// writeFailed when the file cannot be written.
    StatusControlFile(std::string path, const std::string& word, std::ostream& notices);

    /// The state the file names now. An empty, missing or unreadable file (a writer between
    /// emptying it and writing) keeps the last state; so does a word that is none, which is
    /// reported once.
    PrinterStatus::Conditions current();
    /// The word of the current state.
    const std::string& word() const { return word_; }

private:
    std::string path_;
    std::ostream& notices_;
    std::string word_;
    PrinterStatus::Conditions conditions_;
    std::string lastRefused_;
};
