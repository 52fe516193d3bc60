// Receipt documents as anyone may write them: any bytes either build a whole job or fail with
// one PrinterError, and the job starts as every document does.

#include "PrinterError.h"
#include "ReceiptDocument.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const Bytes start{0x1B, 0x40, 0x1C, 0x26, 0x1B, 0x33, 0x00};
    for (const int paperWidth : {384, 576}) {
        try {
            const Bytes job = ReceiptDocument::build(document, {paperWidth, nullptr});
            if (job.size() < start.size() || !std::equal(start.begin(), start.end(), job.begin())) {
                std::abort();
            }
        } catch (const PrinterError& error) {
            if (error.kind() != PrinterError::Kind::invalidArgument &&
                error.kind() != PrinterError::Kind::encodingFailed) {
                std::abort();
            }
        }
    }
    (void)ReceiptDocument::needsDrawing(document);
    return 0;
}
