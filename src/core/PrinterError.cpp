#include "PrinterError.h"

#include <atomic>
#include <cstdlib>

namespace {

// Decided from the environment on first use: 0 = not yet, 1 = Chinese, 2 = English.
std::atomic<int> environmentLanguage{0};
std::atomic<ErrorLanguage::Source> installedSource{nullptr};

std::string firstPreferredLanguage() {
    // The same order gettext uses: LANGUAGE is a colon-separated preference list,
    // then the locale categories.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') {
            continue;
        }
        std::string text(value);
        return text.substr(0, text.find(':'));
    }
    return {};
}

ResolvedLanguage languageOfEnvironment() {
    int value = environmentLanguage.load();
    if (value == 0) {
        const ResolvedLanguage decided = ErrorLanguage::fromPreferred(firstPreferredLanguage());
        environmentLanguage.compare_exchange_strong(value,
                                                    decided == ResolvedLanguage::chinese ? 1 : 2);
        value = environmentLanguage.load();
    }
    return value == 1 ? ResolvedLanguage::chinese : ResolvedLanguage::english;
}

constexpr Phrase notConnectedPhrase{"打印通道尚未连接", "Printer channel not connected"};

const char* notConnectedText() {
    return ErrorLanguage::current() == ResolvedLanguage::english ? notConnectedPhrase.english
                                                                 : notConnectedPhrase.chinese;
}

} // namespace

ResolvedLanguage ErrorLanguage::fromPreferred(const std::string& firstPreferredLanguage) {
    return firstPreferredLanguage.starts_with("zh") ? ResolvedLanguage::chinese
                                                    : ResolvedLanguage::english;
}

void ErrorLanguage::setSource(Source source) {
    installedSource.store(source);
}

ResolvedLanguage ErrorLanguage::current() {
    const Source source = installedSource.load();
    return source != nullptr ? source() : languageOfEnvironment();
}

PrinterError PrinterError::notConnected() {
    return {Kind::notConnected, Wording(notConnectedPhrase)};
}

std::string PrinterError::errorDescription() const {
    if (kind_ == Kind::notConnected) {
        return notConnectedText();
    }
    return chinese_;
}

// Points at the message or a constant text, so it neither allocates nor shares a buffer between
// threads that read the same error.
const char* PrinterError::what() const noexcept {
    if (kind_ == Kind::notConnected) {
        return notConnectedText();
    }
    return chinese_.c_str();
}
