/*
 * Turns one line of a ReceiptLine document into a Line of columns, and splits a document into
 * lines. Parser::parse decodes the line as UTF-8 and uses protect to turn escaped backslashes,
 * braces and bars into \xNN escapes. It then splits at the bars that remain and judges each
 * column's alignment from the blanks around it. Each column becomes a braced property list, a
 * rule, or decorated text tokenized by parseText, and unescape restores the escaped characters
 * only once no more splitting is done. Settings from single-column property lines stay in the
 * Parser across calls, so one Parser must read the lines in document order.
 */
#include "ReceiptLine.h"

#include "DataUtils.h"
#include "PrinterError.h"
#include "Utf8.h"

#include <algorithm>
#include <cctype>

namespace ReceiptLine {
namespace {

constexpr Phrase notUtf8{"第 {0} 行不是有效的 UTF-8 文本", "Line {0} is not valid UTF-8 text"};
constexpr Phrase strayBrace{
    "第 {0} 行：“{1}”中的 { 或 } 不成对；要印出它们，请写成 \\{ 或 \\}",
    "Line {0}: a { or } in \"{1}\" opens or closes no property; write \\{ or \\} to print it"};
constexpr Phrase badMember{"第 {0} 行：属性“{1}”应写成 名称: 值",
                           "Line {0}: the property member \"{1}\" should read name: value"};
constexpr Phrase unknownKey{"第 {0} 行：未知的属性“{1}”", "Line {0}: unknown property \"{1}\""};
constexpr Phrase badDrawer{"第 {0} 行：钱箱只能接在 2 号或 5 号引脚（drawer: 2 或 5）",
                           "Line {0}: a cash drawer is on pin 2 or pin 5 (drawer: 2 or 5)"};

constexpr std::size_t maxColumns = 64;

bool isBlank(char32_t c) {
    return c == ' ' || c == '\t';
}

// Strips only spaces and tabs from both ends; other whitespace such as a no-break space is kept.
std::u32string trimmed(std::u32string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return std::u32string(text.substr(begin, end - begin));
}

// Builds the escape from the low eight bits of c only; every character passed to protect as
// special is ASCII, so no information is lost.
std::u32string hexEscape(char32_t c) {
    static constexpr char digits[] = "0123456789abcdef";
    return {U'\\', U'x', static_cast<char32_t>(digits[(c >> 4) & 15]),
            static_cast<char32_t>(digits[c & 15])};
}

/// Replaces each backslash followed by one of `special` with its \xNN form, so that splitting
/// at those characters passes it by.
std::u32string protect(std::u32string_view text, std::u32string_view special) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone trailing backslash, or one before a character not in `special`, is copied as is
        // and left for unescape to handle.
        if (text[i] == '\\' && i + 1 < text.size() &&
            special.find(text[i + 1]) != std::u32string_view::npos) {
            out += hexEscape(text[i + 1]);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

/// Resolves \xNN; drops a backslash with the character after it, and a \x without two hex
/// digits with what follows it up to two characters.
std::u32string unescape(std::u32string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) {
            break;
        }
        if (text[i + 1] != 'x') {
            ++i;
            continue;
        }
        // A missing digit counts as -1, so a \x near the end of the text is dropped without
        // reading past it.
        const int high = i + 2 < text.size() ? DataUtils::hexDigit(text[i + 2]) : -1;
        const int low = i + 3 < text.size() ? DataUtils::hexDigit(text[i + 3]) : -1;
        if (high >= 0 && low >= 0) {
            out += static_cast<char32_t>(high * 16 + low);
        }
        i = std::min(i + 3, text.size());
    }
    return out;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// Words separated by commas or blanks.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    out.push_back(word);
    return out;
}

bool isNumber(const std::string& word) {
    // The limit of nine digits keeps std::stoi within int, since 999999999 is below 2^31.
    return !word.empty() && word.size() <= 9 &&
           std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Expands the one-letter abbreviations; any other key is returned unchanged and checked later by
// isKnownKey in parse.
std::string canonicalKey(const std::string& key) {
    static const std::pair<const char*, const char*> abbreviations[] = {
        {"a", "align"}, {"b", "border"}, {"c", "code"},    {"i", "image"},   {"o", "option"},
        {"t", "text"},  {"w", "width"},  {"x", "command"}, {"_", "comment"}, {"d", "drawer"}};
    for (const auto& [abbreviation, name] : abbreviations) {
        if (key == abbreviation) {
            return name;
        }
    }
    return key;
}

bool isKnownKey(const std::string& key) {
    static const char* const keys[] = {"align", "border", "code",    "image",   "option",
                                       "text",  "width",  "command", "comment", "drawer"};
    return std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
}

using Members = std::vector<std::pair<std::string, std::string>>;

/// "{key: value; ...}" without its braces.
Members parseMembers(std::u32string_view body, int number) {
    Members members;
    // Escaping "\;" first means an escaped semicolon does not end a member. The `<=` loop bound
    // also reads the text after the last semicolon, and members left empty by ";;" or a trailing
    // ";" are skipped.
    const std::u32string text = protect(body, U";");
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::u32string::npos) {
            end = text.size();
        }
        const std::u32string member = trimmed(std::u32string_view(text).substr(start, end - start));
        start = end + 1;
        if (member.empty()) {
            continue;
        }
        const std::size_t colon = member.find(':');
        std::u32string key = colon == std::u32string::npos ? U"" : trimmed(member.substr(0, colon));
        std::u32string value =
            colon == std::u32string::npos ? U"" : trimmed(member.substr(colon + 1));
        // A key must be a non-empty ASCII identifier that does not start with a digit. A member
        // without a colon has an empty key and value, so it fails here too.
        const bool keyValid =
            !key.empty() && !(key[0] >= '0' && key[0] <= '9') &&
            std::all_of(key.begin(), key.end(), [](char32_t c) {
                return c < 0x80 && (std::isalnum(static_cast<int>(c)) != 0 || c == '_');
            });
        if (!keyValid || value.empty()) {
            throw PrinterError::invalidArgument(
                Wording(badMember, {Wording::number(number), Utf8::encode(unescape(member))}));
        }
        // "\n" in a value is a new line, before the other escapes are read.
        std::u32string withBreaks;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
                withBreaks += U'\n';
                ++i;
            } else {
                withBreaks += value[i];
            }
        }
        // Backslashes reach here already protected by parse, so "\\n" arrives as an escaped
        // backslash followed by n and prints as those two characters, not as a line break.
        members.emplace_back(canonicalKey(Utf8::encode(key)), Utf8::encode(unescape(withBreaks)));
    }
    return members;
}

std::vector<Token> parseText(std::u32string_view element) {
    // Control characters, typed or escaped, are not printed.
    std::u32string text;
    for (std::size_t i = 0; i < element.size(); ++i) {
        const char32_t c = element[i];
        // Raw control characters and escaped ones (\x00 to \x1f and \x7f) are both dropped before
        // any markup is read.
        if (c < 0x20 || c == 0x7F) {
            continue;
        }
        if (c == '\\' && i + 3 < element.size() + 0 && element[i + 1] == 'x') {
            const int high = DataUtils::hexDigit(element[i + 2]);
            const int low = DataUtils::hexDigit(element[i + 3]);
            if (high >= 0 && low >= 0 && (high <= 1 || (high == 7 && low == 15))) {
                i += 3;
                continue;
            }
        }
        text += c;
    }
    // Escaped markup characters become \xNN here, so the loop below treats them as plain text and
    // unescape prints them. Without this step unescape would drop "\_" completely.
    text = protect(text, U"-=_\"`^~");
    std::vector<Token> tokens;
    std::u32string run;
    // Every mark flushes the current run, so text tokens and marks alternate, and a text token may
    // be empty. For example "a_b" gives text "a", underline, text "b", and the flush after the
    // loop always adds a last text token.
    auto flush = [&] {
        tokens.push_back({Token::Kind::text, unescape(run), 0});
        run.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        Token mark;
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            mark.kind = Token::Kind::lineBreak;
            ++i;
        } else if (c == '~') {
            run += U' ';
            continue;
        } else if (c == '_') {
            mark.kind = Token::Kind::underline;
        } else if (c == '"') {
            mark.kind = Token::Kind::emphasis;
        } else if (c == '`') {
            mark.kind = Token::Kind::invert;
        } else if (c == '^') {
            // A row of carets is one size mark counting the carets, capped at 7: "^^^" gives size
            // 3 and moves i to the last caret.
            std::size_t end = i;
            while (end < text.size() && text[end] == '^') {
                ++end;
            }
            mark.kind = Token::Kind::size;
            mark.size = static_cast<int>(std::min<std::size_t>(end - i, 7));
            i = end - 1;
        } else {
            run += c;
            continue;
        }
        flush();
        tokens.push_back(mark);
    }
    flush();
    return tokens;
}

/// Splits a trimmed line into its columns, each with the blanks that say how it leans.
std::vector<std::u32string> splitColumns(std::u32string line) {
    // Padding makes the blanks of each column show its lean. "a|b" becomes " a|b ", whose columns
    // " a" and "b " lean right and left. "|a|" gets no padding, so its single column "a" is
    // centered.
    const std::size_t firstBar = line.find('|');
    if (firstBar != std::u32string::npos && firstBar > 0 && !isBlank(line[firstBar - 1])) {
        line.insert(line.begin(), U' '); // text right against its bar leans right
    }
    const std::size_t lastBar = line.rfind('|');
    if (lastBar != std::u32string::npos && lastBar + 1 < line.size() &&
        !isBlank(line[lastBar + 1])) {
        line += U' '; // text right after its bar leans left
    }
    // Outer bars only frame the line; removing them keeps them from creating empty columns at
    // either end.
    if (!line.empty() && line.front() == '|') {
        line.erase(line.begin());
    }
    if (!line.empty() && line.back() == '|') {
        line.pop_back();
    }
    std::vector<std::u32string> columns;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        // When no bar is found, npos as the length takes the rest of the line.
        columns.push_back(line.substr(start, bar == std::u32string::npos ? bar : bar - start));
        if (bar == std::u32string::npos) {
            return columns;
        }
        start = bar + 1;
    }
}

void applyOption(Code& code, const std::string& value) {
    static const char* const types[] = {"upc",     "ean", "jan",    "code39",  "itf",
                                        "codabar", "nw7", "code93", "code128", "qrcode"};
    // Options are matched without regard to case. The first word naming a type wins, and code128
    // is used when none does.
    const std::vector<std::string> option = words(lower(value));
    // Takes the first word in range, so one word can set more than one option. With "qrcode 3 h"
    // the 3 sets both moduleWidth and cell, height falls back to 72, and level becomes 'h'.
    auto number = [&](int low, int high, int fallback) {
        for (const std::string& word : option) {
            if (isNumber(word) && std::stoi(word) >= low && std::stoi(word) <= high) {
                return std::stoi(word);
            }
        }
        return fallback;
    };
    // Resetting first means each option property replaces the previous one completely, rather than
    // adding to it.
    code = Code{};
    for (const std::string& word : option) {
        if (std::any_of(std::begin(types), std::end(types),
                        [&](const char* type) { return word == type; })) {
            code.type = word;
            break;
        }
    }
    if (code.type.empty()) {
        code.type = "code128";
    }
    code.moduleWidth = number(2, 4, 2);
    code.height = number(24, 240, 72);
    code.hri = std::find(option.begin(), option.end(), "hri") != option.end();
    code.cell = number(3, 8, 3);
    for (const std::string& word : option) {
        if (word.size() == 1 && std::string("lmqh").find(word[0]) != std::string::npos) {
            code.level = word[0];
            break;
        }
    }
}

} // namespace

std::vector<std::string_view> splitLines(std::string_view document) {
    if (document.substr(0, 3) == "\xEF\xBB\xBF") {
        document.remove_prefix(3);
    }
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // CR LF counts as a single break. "a\nb\n" gives "a" and "b", and "a\r\n\r\nb" gives "a", ""
    // and "b".
    for (std::size_t i = 0; i < document.size(); ++i) {
        if (document[i] == '\n' || document[i] == '\r') {
            lines.push_back(document.substr(start, i - start));
            if (document[i] == '\r' && i + 1 < document.size() && document[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // A line break ends the line before it; it does not start an empty last line.
    if (start < document.size() || lines.empty()) {
        lines.push_back(document.substr(start));
    }
    return lines;
}

Line Parser::parse(std::string_view text, int number) {
    const std::optional<std::u32string> decoded = Utf8::decode(text);
    if (!decoded) {
        throw PrinterError::invalidArgument(Wording(notUtf8, {Wording::number(number)}));
    }
    Line line;
    line.number = number;
    // Escaped backslashes, braces and bars become \xNN before the split, so "\|" stays inside its
    // column and "\{" never starts a property.
    const std::vector<std::u32string> parts = splitColumns(protect(trimmed(*decoded), U"\\{|}"));
    const bool single = parts.size() == 1;
    for (const std::u32string& part : parts) {
        Column column;
        const std::u32string element = trimmed(part);
        // Uses the padded part before trimming: 1 for center, plus 1 for a leading blank, minus 1
        // for a trailing blank, which maps onto left 0, center 1 and right 2.
        column.align = static_cast<Align>(1 + int(!part.empty() && isBlank(part.front())) -
                                          int(!part.empty() && isBlank(part.back())));
        // A property column must begin with "{" and end with "}", and its only brace after the
        // first is the last character, so nested or extra braces go to the stray-brace error.
        const bool braced = element.size() >= 2 && element.front() == '{' &&
                            element.back() == '}' &&
                            element.find_first_of(U"{}", 1) == element.size() - 1;
        if (braced) {
            const Members members =
                parseMembers(std::u32string_view(element).substr(1, element.size() - 2), number);
            for (const auto& [key, value] : members) {
                if (!isKnownKey(key)) {
                    throw PrinterError::invalidArgument(
                        Wording(unknownKey, {Wording::number(number), key}));
                }
            }
            // In a line with more than one column, properties are still checked but set nothing,
            // and the column is left without content.
            if (single) {
                // Settings are applied in a first pass and content in a second, so a code sees an
                // option from the same line whatever the order. "{code: 123; option: qrcode}"
                // prints a QR code.
                for (const auto& [key, value] : members) {
                    const std::string word = lower(value);
                    if (key == "text") {
                        settings_.wrap = word != "nowrap";
                    } else if (key == "border") {
                        const int previous = settings_.border;
                        // Numbers above 2 and unknown words fall back to 1. Only a change into or
                        // out of the ruled style (-1) marks the line as starting (+1) or ending
                        // (-1) a ruled table.
                        settings_.border = word == "line"    ? -1
                                           : word == "space" ? 1
                                           : word == "none"  ? 0
                                           : (isNumber(word) && std::stoi(word) <= 2)
                                               ? std::stoi(word)
                                               : 1;
                        if (previous >= 0 && settings_.border < 0) {
                            line.rules = 1;
                        } else if (previous < 0 && settings_.border >= 0) {
                            line.rules = -1;
                        }
                    } else if (key == "width") {
                        const std::vector<std::string> widths = words(word);
                        settings_.widths.clear();
                        // "auto" anywhere in the list clears the widths. Otherwise "*" becomes -1
                        // and any word that is not a number becomes 0, which hides its column.
                        if (std::find(widths.begin(), widths.end(), "auto") == widths.end()) {
                            for (const std::string& width : widths) {
                                // No paper has more columns than this; more only cost time.
                                if (settings_.widths.size() == maxColumns) {
                                    break;
                                }
                                settings_.widths.push_back(width == "*"      ? -1
                                                           : isNumber(width) ? std::stoi(width)
                                                                             : 0);
                            }
                        }
                    } else if (key == "align") {
                        settings_.align = word == "left"    ? Align::left
                                          : word == "right" ? Align::right
                                                            : Align::center;
                    } else if (key == "option") {
                        applyOption(settings_.code, value);
                    }
                }
                for (const auto& [key, value] : members) {
                    if (key == "code") {
                        column.code = settings_.code;
                        column.code->data = value;
                    } else if (key == "image") {
                        column.image = value;
                    } else if (key == "command") {
                        column.command = value;
                    } else if (key == "drawer") {
                        // Only exactly "2" or "5" is accepted, so "05" or " 5" fails; spaces were
                        // already trimmed off the value.
                        if (value != "2" && value != "5") {
                            throw PrinterError::invalidArgument(
                                Wording(badDrawer, {Wording::number(number)}));
                        }
                        column.drawer = value[0] - '0';
                    }
                }
            }
        } else if (element.find_first_of(U"{}") != std::u32string::npos) {
            throw PrinterError::invalidArgument(
                Wording(strayBrace, {Wording::number(number), Utf8::encode(unescape(element))}));
        } else if (single && !element.empty() &&
                   (element.find_first_not_of(U'-') == std::u32string::npos ||
                    element.find_first_not_of(U'=') == std::u32string::npos)) {
            column.rule = static_cast<char>(element.back());
        } else {
            column.text = parseText(element);
        }
        column.wrap = settings_.wrap;
        column.border = settings_.border;
        column.lineAlign = settings_.align;
        const std::vector<int>& widths = settings_.widths;
        const std::size_t index = line.columns.size();
        // Text columns take the width at their own position, or 0 past the list, which hides them.
        // Other columns span the table: -1 when any width is a share; otherwise the sum of the
        // positive widths plus the borders.
        if (widths.empty()) {
            column.width = -1;
        } else if (column.text) {
            column.width = index < widths.size() ? widths[index] : 0;
        } else if (std::find(widths.begin(), widths.end(), -1) != widths.end()) {
            column.width = -1;
        } else {
            int sum = 0;
            int count = 0;
            for (const int width : widths) {
                if (width > 0) {
                    sum += width;
                    ++count;
                }
            }
            // For example, widths 10 and 20 with border 1 give 30 + 1 = 31, and in a ruled table
            // 30 + 3 = 33 for the three bars.
            column.width =
                count == 0 ? 0
                           : sum + (column.border < 0 ? count + 1 : (count - 1) * column.border);
        }
        line.columns.push_back(std::move(column));
    }
    const bool allText = std::all_of(line.columns.begin(), line.columns.end(),
                                     [](const Column& c) { return c.text.has_value(); });
    // A text line with fewer columns than widths is padded with empty centered columns, keeping
    // the table's shape. Widths 5, *, 5 and the line "a|b" gain a third column of width 5.
    if (allText && !settings_.widths.empty()) {
        while (line.columns.size() < settings_.widths.size()) {
            Column empty;
            empty.text = std::vector<Token>{{Token::Kind::text, U"", 0}};
            empty.wrap = settings_.wrap;
            empty.border = settings_.border;
            empty.lineAlign = settings_.align;
            empty.width = settings_.widths[line.columns.size()];
            line.columns.push_back(std::move(empty));
        }
    }
    return line;
}

} // namespace ReceiptLine
