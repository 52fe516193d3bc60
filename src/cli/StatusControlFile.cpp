/*
 * Maps state words to printer conditions and tracks the status file the virtual printer polls. The
 * constructor writes the starting word into the file. Each current() call reads the file again and
 * keeps the last state when the file is empty or unreadable. A new valid word switches the state
 * and is announced, while an unknown word is warned about once until a valid word comes.
 */
#include "StatusControlFile.h"

#include "FileWriting.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace PrinterStateWords {
namespace {

// Each member pointer listed is set to true on a default Conditions, and every other flag keeps
// its default.
PrinterStatus::Conditions with(std::initializer_list<bool PrinterStatus::Conditions::*> flags) {
    PrinterStatus::Conditions conditions;
    for (const auto flag : flags) {
        conditions.*flag = true;
    }
    return conditions;
}

} // namespace

using Conditions = PrinterStatus::Conditions;

// What a printer reports in each: out of paper it has stopped (offline) and both paper sensors
// say so; with the cover open it has stopped for that.
const std::vector<State> states = {
    {"ready", {}},
    {"paper-near-end", with({&Conditions::paperNearEnd})},
    {"paper-out", with({&Conditions::offline, &Conditions::paperNearEnd, &Conditions::paperOut})},
    {"cover-open", with({&Conditions::offline, &Conditions::coverOpen})},
    {"offline", with({&Conditions::offline})},
};

std::string list() {
    std::string words;
    for (const State& state : states) {
        // "、" goes between the words, never before the first.
        words += (words.empty() ? "" : "、") + std::string(state.word);
    }
    return words;
}

std::optional<PrinterStatus::Conditions> conditions(std::string_view word) {
    // The word must match exactly, with no change of case or trimming here.
    const auto found = std::find_if(states.begin(), states.end(),
                                    [word](const State& state) { return word == state.word; });
    if (found == states.end()) {
        return std::nullopt;
    }
    return found->conditions;
}

} // namespace PrinterStateWords

namespace {

/// The file's text without the blanks and line breaks around it; nothing when it cannot be read.
/// Only the first few bytes count: a state word is short.
std::string wordIn(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting if a FIFO is put at the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {};
    }
    char text[64];
    // One read of at most 64 bytes is made. Longer text is cut and then matches no word, and a
    // failed read (-1) counts as empty.
    const ssize_t count = ::read(fd, text, sizeof text);
    ::close(fd);
    std::string_view word(text, count > 0 ? static_cast<std::size_t>(count) : 0);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!word.empty() && blank(word.front())) {
        word.remove_prefix(1);
    }
    while (!word.empty() && blank(word.back())) {
        word.remove_suffix(1);
    }
    return std::string(word);
}

} // namespace

StatusControlFile::StatusControlFile(std::string path, const std::string& word,
                                     std::ostream& notices)
    : path_(std::move(path)), notices_(notices), word_(word),
      conditions_(PrinterStateWords::conditions(word).value_or(PrinterStatus::Conditions{})) {
    // A line break is written after the word, and wordIn trims it off again.
    const std::string text = word + "\n";
    FileWriting::writeFile(path_,
                           {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

PrinterStatus::Conditions StatusControlFile::current() {
    const std::string word = wordIn(path_);
    // Empty covers a missing file and a writer halfway through a rewrite. The same word again
    // changes nothing and prints no notice.
    if (word.empty() || word == word_) {
        return conditions_;
    }
    if (const std::optional<PrinterStatus::Conditions> conditions =
            PrinterStateWords::conditions(word)) {
        word_ = word;
        conditions_ = *conditions;
        // After a valid word, the same bad word written again is warned about again.
        lastRefused_.clear();
        notices_ << "打印机状态：" << word_ << '\n';
        notices_.flush();
    } else if (word != lastRefused_) {
        lastRefused_ = word;
        notices_ << "警告：" << path_ << " 中的状态无效（可用 " << PrinterStateWords::list()
                 << "），仍为 " << word_ << '\n';
        notices_.flush();
    }
    return conditions_;
}
