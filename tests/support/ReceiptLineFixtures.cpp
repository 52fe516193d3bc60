/*
 * Loads the ReceiptLine fixtures by pairing each ".receipt" document in the fixtures folder with
 * its reference bytes. Those bytes are read from "name.384.bin" and "name.576.bin" beside it.
 */
#include "ReceiptLineFixtures.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ReceiptLineFixtures {
namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A missing document or reference file throws, so a fixture lacking either width fails loudly
    // instead of silently dropping out.
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

std::vector<Fixture> all() {
    const std::filesystem::path folder = std::filesystem::path(QZ_FIXTURES_DIR) / "receiptline";
    std::vector<std::filesystem::path> documents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".receipt") {
            documents.push_back(entry.path());
        }
    }
    // directory_iterator gives no set order, so the paths are sorted. With the inner width loop,
    // the list runs "a" 384, "a" 576, "b" 384, and so on.
    std::sort(documents.begin(), documents.end());
    std::vector<Fixture> fixtures;
    for (const std::filesystem::path& document : documents) {
        const std::string name = document.stem().string();
        for (const int width : {384, 576}) {
            const std::string bytes =
                contents(folder / (name + "." + std::to_string(width) + ".bin"));
            fixtures.push_back(
                {name, contents(document), width, Bytes(bytes.begin(), bytes.end())});
        }
    }
    return fixtures;
}

// For example, a document "totals" at 576 gives "totals_576".
std::string testName(const Fixture& fixture) {
    return fixture.name + "_" + std::to_string(fixture.paperWidth);
}

} // namespace ReceiptLineFixtures
