// A 60-line receipt document to printer bytes, whole process: `qz-printer emit-doc` against the
// ReceiptLine reference processor (Node.js and its `receiptline` package) building the same
// document for the same paper, started in turn in the same run, each on one core.
// `ratio_reference_to_ours` is the reference's median time over ours (the goal is at least 20).
// The reference is looked for in QZ_BENCH_RECEIPTLINE (a node_modules folder), else in
// build/receiptline/node_modules (`npm install --prefix build/receiptline receiptline@4.0.4`);
// without it, or without node, the row is skipped.
#include "Median.h"
#include "QuietRun.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string sixtyLineReceipt() {
    std::string document = "{align:center}\n^^^\"QZ 咖啡\"\n徐汇区 1 号 | 021-5555-0100\n---\n";
    const char* const items[] = {"拿铁 Latte", "Croissant", "美式 Americano", "Muffin", "绿茶 Tea"};
    for (int i = 0; i < 48; ++i) {
        document += std::string(items[i % 5]) + " x" + std::to_string(i % 3 + 1) + " | " +
                    std::to_string(10 + i) + ".00\n";
    }
    document += "---\n^\"合计 TOTAL\" | ^\"1608.00\"\n现金 Cash | 1700.00\n找零 Change | 92.00\n";
    document += "{code:QZ-20261218-0042; option:code128,2,60,hri}\n";
    document += "{code:https://example.com/r/0042; option:qrcode,5,m}\n";
    document += "_谢谢惠顾_ Thank you\n=\n";
    return document;
}

std::string which(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string paths = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= paths.size()) {
        const std::size_t end = std::min(paths.find(':', start), paths.size());
        const fs::path candidate = fs::path(paths.substr(start, end - start)) / program;
        if (fs::exists(candidate)) {
            return candidate.string();
        }
        start = end + 1;
    }
    return {};
}

void documentAgainstReference(benchmark::State& state) {
    const char* given = std::getenv("QZ_BENCH_RECEIPTLINE");
    const fs::path modules = given != nullptr
                                 ? fs::path(given)
                                 : fs::path(QZ_SOURCE_DIR) / "build/receiptline/node_modules";
    const std::string node = which("node");
    if (node.empty() || !fs::exists(modules / "receiptline")) {
        state.SkipWithError("no node or no receiptline package (see the comment at the top)");
        return;
    }
    const fs::path folder = fs::temp_directory_path() / "qz-bench-document";
    fs::create_directories(folder);
    const fs::path document = folder / "receipt.receipt";
    std::ofstream(document) << sixtyLineReceipt();
    const fs::path script = folder / "reference.js";
    std::ofstream(script)
        << "const receiptline = require(" << modules / "receiptline"
        << ");\n"
        << "const text = require('fs').readFileSync(process.argv[2], 'utf8');\n"
        << "const bytes = receiptline.transform(text, {cpl: 32, encoding: 'gb18030', "
           "command: 'escpos'});\n"
        << "process.stdout.write(bytes, 'binary');\n";
    const std::vector<std::string> ours{QZ_PRINTER_EXE,    "emit-doc", "--doc",
                                        document.string(), "--output", "-"};
    const std::vector<std::string> reference{node, script.string(), document.string()};
    std::vector<double> ourTimes;
    std::vector<double> referenceTimes;
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            ourTimes.push_back(runProcess(ours).seconds);
            referenceTimes.push_back(runProcess(reference).seconds);
        }
    }
    state.counters["ours_ms"] = median(ourTimes) * 1000;
    state.counters["reference_ms"] = median(referenceTimes) * 1000;
    state.counters["ratio_reference_to_ours"] = median(referenceTimes) / median(ourTimes);
}

} // namespace

BENCHMARK(documentAgainstReference)
    ->Name("document/sixtyLines")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
