#pragma once

#include "Bytes.h"

#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

/// Two jobs compared as the paper shows them rather than byte for byte: both are drawn by the
/// virtual printer and read back the way a person would hold two receipts side by side.
///  - Rows of print: bands of rows holding black dots, compared by their height, the blank gap
///    above each and their dots, so the same text in the printer's font at the same place
///    matches dot for dot. A band that differs is also read by OCR (tesseract, when the machine
///    has it) to say what it shows.
///  - Barcodes and QR codes: each band is read by zbar (from outside this project) and a band
///    that holds a code is compared by symbology and content, not by its dots: two encoders may
///    make different symbols of the same content, both right.
///  - Cuts: how far below the print before them they come, and whether full or half.
///  - Findings: what the preview says it cannot print as shown.
namespace PaperComparison {

struct Options {
    int paperWidth = 384;
    /// Dots a band's height, the gap above it, or a cut's distance from the print above it may
    /// differ by.
    int rowTolerance = 0;
    /// Dots a band's print may lie further left or right.
    int shiftTolerance = 0;
    /// Share (0...1) of a band's dot positions that may differ, for pictures dithered by two
    /// different processors.
    double dotTolerance = 0.0;
    /// Whether a band whose dots differ is read by OCR for the message (about a second each).
    bool readDifferingBands = true;
};

/// Rows [top, bottom) that hold black dots, with the blank rows above and below.
struct Band {
    int top = 0;
    int bottom = 0;
    /// What zbar reads in it, each symbol as "TYPE content" on a line of its own (sorted: a
    /// band may hold two codes side by side or touching); empty for text, rules and pictures.
    std::string code;
};

struct Cut {
    enum class Kind { full, half, covered }; ///< covered: a finding's marker hides its label
    int row = 0;                             ///< of its dashed line
    Kind kind = Kind::covered;
};

/// What one paper shows.
struct Reading {
    QImage paper;
    std::vector<Band> bands;
    std::vector<Cut> cuts;
    std::vector<std::string> findings; ///< the English note of each finding, in job order
    std::size_t findingCount = 0;
};

/// Whether the machine has tesseract with its Chinese model, for ocr().
bool canOcr();

/// What tesseract (chi_sim+eng) reads in rows [top, bottom) of `paper`, its lines joined by
/// " / "; empty when canOcr() is false.
std::string ocr(const QImage& paper, int top, int bottom);

/// Draws `job` on paper `paperWidth` dots wide (notes in Chinese) and reads it.
Reading read(const Bytes& job, int paperWidth);

/// Every way the paper of `ours` differs from that of `reference`, in words, top to bottom;
/// empty when they agree.
std::vector<std::string> differences(const Bytes& reference, const Bytes& ours,
                                     const Options& options = {});

/// For EXPECT_TRUE: success when the two papers agree, else the differences, one a line.
::testing::AssertionResult samePaper(const Bytes& reference, const Bytes& ours,
                                     const Options& options = {});

} // namespace PaperComparison
