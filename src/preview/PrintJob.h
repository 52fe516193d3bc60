#pragma once

#include "PaperCanvas.h"
#include "VirtualPrinter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

/// What the interpreters of the three command languages share while one job is drawn: the
/// job's bytes, the paper and the list of findings.
struct PrintJob {
    const std::uint8_t* data;
    std::size_t size;
    PaperCanvas& paper;
    VirtualPrinter::Paper& result;

    /// The byte at `index`, or -1 past the end.
    int at(std::size_t index) const { return index < size ? data[index] : -1; }
    std::size_t left(std::size_t position) const { return position < size ? size - position : 0; }

    /// Records a finding over job bytes [offset, offset + length) and returns its number
    /// (1-based), which the marker on the paper shows. Past the first maxFindings it is only
    /// counted and the number is 0, which no marker is drawn for: a hostile job full of
    /// findings costs a counter each, not a list entry and a drawing.
    std::size_t find(std::size_t offset, std::size_t length, Wording note) {
        ++result.findingCount;
        if (result.findings.size() >= VirtualPrinter::maxFindings) {
            return 0;
        }
        const std::size_t shown = std::min<std::size_t>({length, left(offset), 32});
        result.findings.push_back(
            {offset, Bytes(data + offset, data + offset + shown), std::move(note)});
        return result.findingCount;
    }
};
