#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// One of the two languages the program's texts exist in.
enum class ResolvedLanguage { chinese, english };

/// A text of the program in both languages, with numbered places for values: "{0}", "{1}"...
/// English may have a second form for a first value of exactly 1 ("1 place" / "2 places").
/// Declare phrases as constants: the compiler then checks that each has English, and that the
/// English is English.
struct Phrase {
    consteval Phrase(const char* chineseText, const char* englishText,
                     const char* englishOneText = nullptr)
        : chinese(chineseText), english(englishText), englishOne(englishOneText) {
        if (!isEnglish(english) || (englishOne != nullptr && !isEnglish(englishOne))) {
            throw "a phrase needs English without Chinese characters"; // stops the compiler
        }
    }

    const char* chinese;
    const char* english;
    const char* englishOne;

private:
    /// Not empty, and nothing from the CJK blocks or the full-width forms.
    static consteval bool isEnglish(const char* text) {
        if (text == nullptr || *text == '\0') {
            return false;
        }
        for (const char* c = text; *c != '\0'; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            if (byte >= 0xE3 && byte <= 0xE9) { // U+3000...U+9FFF: CJK punctuation and ideographs
                return false;
            }
            const auto next = static_cast<unsigned char>(c[1]);
            if (byte == 0xEF && (next == 0xBC || next == 0xBD)) { // full-width forms: ：（），
                return false;
            }
        }
        return true;
    }
};

/// Something the program says, kept as what to say and the values it names until it is shown,
/// then worded in the language of whoever shows it. A value is a wording too: a name, a number
/// or the system's own text is said as it is; a phrase inside a phrase (a failure's cause) is
/// worded in the same language as the whole.
class Wording {
public:
    /// Said as it is in both languages.
    Wording(std::string text = {}) : text_(std::move(text)) {}
    Wording(const char* text) : text_(text) {}
    Wording(std::string_view text) : text_(text) {}
    /// The phrase with these values in its places.
    Wording(const Phrase& phrase, std::vector<Wording> values = {})
        : phrase_(&phrase), values_(std::move(values)) {}

    /// A whole number, as digits.
    static Wording number(std::int64_t value) { return Wording(std::to_string(value)); }

    std::string in(ResolvedLanguage language) const;
    /// The Chinese wording.
    std::string chinese() const { return in(ResolvedLanguage::chinese); }
    std::string english() const { return in(ResolvedLanguage::english); }
    bool empty() const { return phrase_ == nullptr && text_.empty(); }
    /// The phrase this says, or nullptr for a text said as it is.
    const Phrase* phrase() const { return phrase_; }
    const std::vector<Wording>& values() const { return values_; }

private:
    const Phrase* phrase_ = nullptr;
    std::string text_;
    std::vector<Wording> values_;
};

/// Punctuation that differs between the languages, for joining a text to what it follows.
namespace Punctuation {
/// "：cause" / ": cause", after a message that a cause explains.
inline constexpr Phrase colon{"：{0}", ": {0}"};
/// "，detail" / ", detail".
inline constexpr Phrase comma{"，{0}", ", {0}"};
/// Two wordings one after the other.
inline constexpr Phrase joined{"{0}{1}", "{0}{1}"};
} // namespace Punctuation
