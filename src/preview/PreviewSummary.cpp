/*
 * Builds the one-line status about places the preview cannot show as printed, from the total count
 * and the first few kept findings. Each named place joins a finding's note, its marker number and
 * its byte offset, and the places are nested into one Wording with the count in front.
 */
#include "PreviewSummary.h"

#include <algorithm>
#include <cstdint>

namespace PreviewSummary {
namespace {

/// {0} places, {1} the named ones.
constexpr Phrase places{"{0} 处无法按预览所示打印：{1}",
                        "{0} places cannot be printed as shown: {1}",
                        "{0} place cannot be printed as shown: {1}"};
constexpr Phrase placesUnnamed{"{0} 处无法按预览所示打印", "{0} places cannot be printed as shown",
                               "{0} place cannot be printed as shown"};
/// {0} the note, {1} the marker's number, {2} the byte offset.
constexpr Phrase place{"{0}（?{1}，字节偏移 {2}）", "{0} (?{1} at byte offset {2})"};
constexpr Phrase nextPlace{"{0}；{1}", "{0}; {1}"};
constexpr Phrase morePlaces{"{0}；另有 {1} 处", "{0}; and {1} more"};

// Wording::number takes a signed 64-bit value.
Wording number(std::size_t value) {
    return Wording::number(static_cast<std::int64_t>(value));
}

} // namespace

Wording status(const std::vector<PreviewFinding>& findings, std::size_t count) {
    if (count == 0) {
        return {};
    }
    // The names are capped by namedPlaces, by the findings actually kept and by the total.
    const std::size_t named = std::min({namedPlaces, findings.size(), count});
    // When findings were counted but none kept, only the count is given.
    if (named == 0) {
        return Wording(placesUnnamed, {number(count)});
    }
    Wording list;
    // Items are chained pairwise, ((A; B); C). Item i gets marker ?i+1, the number the paper shows
    // for the i-th kept finding.
    for (std::size_t i = 0; i < named; ++i) {
        const PreviewFinding& finding = findings[i];
        Wording item(place, {finding.note, number(i + 1), number(finding.offset)});
        list = i == 0 ? std::move(item) : Wording(nextPlace, {std::move(list), std::move(item)});
    }
    // Example: count 5 with 4 kept names 3 and appends "and 2 more".
    if (count > named) {
        list = Wording(morePlaces, {std::move(list), number(count - named)});
    }
    return Wording(places, {number(count), std::move(list)});
}

} // namespace PreviewSummary
