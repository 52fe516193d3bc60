#include "PrinterError.h"

#include <atomic>
#include <cstdlib>

namespace {

// 0 = not decided yet, 1 = Chinese, 2 = English.
std::atomic<int> currentLanguage{0};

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

} // namespace

AppLanguage L10n::languageFromPreferred(const std::string& firstPreferredLanguage) {
    return firstPreferredLanguage.starts_with("zh") ? AppLanguage::chinese : AppLanguage::english;
}

AppLanguage L10n::current() {
    int value = currentLanguage.load();
    if (value == 0) {
        int decided =
            languageFromPreferred(firstPreferredLanguage()) == AppLanguage::chinese ? 1 : 2;
        currentLanguage.compare_exchange_strong(value, decided);
        value = currentLanguage.load();
    }
    return value == 1 ? AppLanguage::chinese : AppLanguage::english;
}

void L10n::setCurrent(AppLanguage language) {
    currentLanguage.store(language == AppLanguage::chinese ? 1 : 2);
}

namespace {

const char* notConnectedText() {
    return L10n::current() == AppLanguage::english ? "Printer channel not connected"
                                                   : "打印通道尚未连接";
}

} // namespace

std::string PrinterError::errorDescription() const {
    if (kind_ == Kind::notConnected) {
        return notConnectedText();
    }
    return message_;
}

// Points at the message or a constant text, so it neither allocates nor shares a buffer between
// threads that read the same error.
const char* PrinterError::what() const noexcept {
    if (kind_ == Kind::notConnected) {
        return notConnectedText();
    }
    return message_.c_str();
}
