/*
 * Carries out the preview command. It checks the paper width, takes the job's bytes from exactly
 * one source, hands them to the environment's drawPreview, and reports the result. The summary
 * line goes to out and the findings go to err. paperSize and writeFindings are also used by the
 * virtual printer for each job it receives.
 */
#include "PreviewCommand.h"

#include "DataUtils.h"
#include "InputReading.h"
#include "PrinterError.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace PreviewCommand {
namespace {

constexpr Phrase oneJobSource{"--hex、--input、--file 和 --doc 只能选一个",
                              "Give only one of --hex, --input, --file and --doc"};
constexpr Phrase paperWidthRange{"--paper-width 必须为 8...2040", "--paper-width must be 8...2040"};
constexpr Phrase previewNeedsQt{"预览需要图形库，本程序不含此部分",
                                "The preview needs the graphics library, which this program "
                                "does not include"};

Bytes job(const CommandLineInterface::Options& options, CommandLineEnvironment& environment) {
    const bool hex = options.contains("hex");
    const bool input = options.contains("input");
    const bool file = options.contains("file");
    const bool document = options.contains("doc");
    // The flags are counted as integers: --hex with --file gives 2 and is refused. Giving no
    // source at all is allowed and means the text options.
    if (int{hex} + int{input} + int{file} + int{document} > 1) {
        throw PrinterError::invalidArgument(Wording(oneJobSource));
    }
    if (hex) {
        return DataUtils::hex(options.at("hex"));
    }
    if (input) {
        // A path of "-" reads environment.in when it is set, else the process's standard input.
        return InputReading::file(CommandLineInterface::required(options, "input"), environment.in);
    }
    if (file) {
        return CommandLineInterface::image(options, environment);
    }
    if (document) {
        return CommandLineInterface::document(options, environment);
    }
    return CommandLineInterface::text(options);
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

void run(const CommandLineInterface::Options& options, CommandLineEnvironment& environment) {
    const std::string output = CommandLineInterface::required(options, "output");
    // The range is checked on the 64-bit value before the cast, so an out-of-range number cannot
    // wrap into a valid int.
    int paperWidth = ThermalPaper::defaultWidth;
    if (auto width = options.find("paper-width"); width != options.end()) {
        const std::int64_t dots = CommandLineInterface::integer(width->second, "paper-width");
        if (dots < 8 || dots > 2040) {
            throw PrinterError::invalidArgument(Wording(paperWidthRange));
        }
        paperWidth = static_cast<int>(dots);
    }
    // The job is built before drawPreview is checked, so errors in the options or the job are
    // reported first.
    const Bytes bytes = job(options, environment);
    if (!environment.drawPreview) {
        throw PrinterError::commandFailed(Wording(previewNeedsQt));
    }
    const PreviewReport paper = environment.drawPreview(bytes, paperWidth, output);

    environment.out << "已写入预览 " << output << "：" << paperSize(paper) << "，未识别 "
                    << paper.findingCount << " 处\n";
    // out is flushed before the findings go to err, so the summary comes first when both streams
    // share a terminal.
    environment.out.flush();
    writeFindings(paper, environment.err);
    environment.err.flush();
}

std::string paperSize(const PreviewReport& paper) {
    // Each size is given in dots, then in millimetres to one decimal through
    // ThermalPaper::millimetres.
    return std::to_string(paper.width) + " × " + std::to_string(paper.length) + " 点（" +
           oneDecimal(ThermalPaper::millimetres(paper.width)) + " × " +
           oneDecimal(ThermalPaper::millimetres(paper.length)) + " 毫米）";
}

void writeFindings(const PreviewReport& paper, std::ostream& out) {
    for (std::size_t i = 0; i < paper.findings.size(); ++i) {
        const PreviewFinding& finding = paper.findings[i];
        // Findings are numbered from 1. The hex bytes and their trailing space are left out when a
        // finding has no bytes.
        out << "?" << i + 1 << " 偏移 " << finding.offset << "："
            << (finding.bytes.empty() ? "" : DataUtils::hexString(finding.bytes) + " ") << "（"
            << finding.note.chinese() << "）\n";
    }
    // findingCount may exceed the findings listed: a count of 120 with 100 listed prints that 20
    // more were not listed.
    if (paper.findingCount > paper.findings.size()) {
        out << "另有 " << paper.findingCount - paper.findings.size() << " 处未列出\n";
    }
}

} // namespace PreviewCommand
