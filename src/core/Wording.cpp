/*
 * Words a Wording in one language: plain text as it is, or the phrase's pattern with each {N}
 * filled by value N, worded in that same language.
 */
#include "Wording.h"

std::string Wording::in(ResolvedLanguage language) const {
    if (phrase_ == nullptr) {
        return text_;
    }
    const char* pattern = phrase_->chinese;
    if (language == ResolvedLanguage::english) {
        // The one-form needs a plain first value of exactly "1": number(1) gets it, while "01" or
        // a phrase value does not.
        const bool one = phrase_->englishOne != nullptr && !values_.empty() &&
                         values_.front().phrase_ == nullptr && values_.front().text_ == "1";
        pattern = one ? phrase_->englishOne : phrase_->english;
    }
    std::string result;
    for (const char* c = pattern; *c != '\0'; ++c) {
        // "{N}" with one digit takes value N; anything else is copied.
        if (c[0] == '{' && c[1] >= '0' && c[1] <= '9' && c[2] == '}') {
            const auto index = static_cast<std::size_t>(c[1] - '0');
            if (index < values_.size()) {
                result += values_[index].in(language);
            }
            c += 2;
            continue;
        }
        result += *c;
    }
    return result;
}
