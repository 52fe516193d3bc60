/*
 * Runs a print job through the printer interpreters one command at a time. All of them draw into
 * one PaperCanvas and report into one PrintJob context. A '!' at a line start that CpclPrinter
 * accepts as a header goes to CPCL, and a 0x1A byte goes to the label printer; before either, the
 * ESC/POS printer yields its pending state. Every other byte goes to ESC/POS. A full paper stops
 * the loop and adds one finding with a mark near the bottom.
 */
#include "VirtualPrinter.h"

#include "EscPosPrinter.h"
#include "LabelPrinter.h"
#include "PaperCanvas.h"
#include "PrintJob.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace VirtualPrinter {
namespace {

constexpr Phrase stopped{"预览无法继续：{0}", "The preview cannot go on: {0}"};
/// {0} dots, about {1} millimetres.
constexpr Phrase tooLong{"纸张超过 {0} 点（约 {1} 毫米）的长度上限，此后的内容没有画出",
                         "The paper reached its length limit of {0} dots (about {1} mm); what "
                         "follows is not drawn"};

} // namespace

Paper render(const Bytes& job, const Settings& settings) {
    Paper result;
    PaperCanvas paper(std::clamp(settings.paperWidth, 8, 2040),
                      std::max<std::int64_t>(settings.maxPixels, 1), settings.language);
    PrintJob context{job.data(), job.size(), paper, result};
    std::size_t position = 0;
    std::size_t stepStart = 0; // where the command that filled the paper began
    try {
        EscPosPrinter escPos(context);
        LabelPrinter labels(context);
        while (position < job.size() && !paper.full()) {
            stepStart = position;
            const std::uint8_t byte = job[position];
            // A CPCL header is only looked for at the job's first byte or right after a newline.
            const bool lineStart = position == 0 || job[position - 1] == '\n';
            if (byte == '!' && lineStart && CpclPrinter::isHeader(context, position)) {
                escPos.yield(position);
                position = CpclPrinter::print(context, position);
            } else if (byte == 0x1A) {
                escPos.yield(position);
                position = labels.step(position);
            } else {
                position = escPos.step(position);
            }
        }
        // On a full paper nothing further can be drawn, so the printers' pending output is not
        // flushed.
        if (!paper.full()) {
            escPos.finish(job.size());
            labels.finish(job.size());
        }
    } catch (const std::exception& error) {
        // Only running out of memory gets here; what was drawn so far is kept.
        context.find(position, 0, Wording(stopped, {error.what()}));
    }
    if (paper.full()) {
        char length[32];
        std::snprintf(length, sizeof length, "%.0f", millimetres(paper.maxLength()));
        const std::size_t number = context.find(
            stepStart, 0, Wording(tooLong, {Wording::number(paper.maxLength()), length}));
        // Centred across the paper, 14 dots above the length limit, carrying the number that find
        // returned.
        paper.mark(paper.width() / 2, paper.maxLength() - 14, number);
    }
    result.image = paper.finish();
    return result;
}

} // namespace VirtualPrinter
