#pragma once

#include "PreviewReport.h"
#include "Wording.h"

#include <cstddef>
#include <vector>

/// One line for whoever shows a drawing of a job: how many places of the job the picture
/// cannot show as the printer prints them, and what and where the first few are.
namespace PreviewSummary {

/// How many places the line names; the rest are only counted.
inline constexpr std::size_t namedPlaces = 3;

/// Empty when `count` is 0. Otherwise "2 places cannot be printed as shown: A (?1 at byte
/// offset 4); B (?2 at byte offset 9)": each place's note, its marker on the paper and where
/// its bytes start in the job, then "and N more". `findings` are those kept, in job order
/// (numbered from 1 like the markers); `count` counts all of them.
Wording status(const std::vector<PreviewFinding>& findings, std::size_t count);

} // namespace PreviewSummary
