#pragma once

#include "PrinterTransport.h"
#include "WaitUntil.h"

#include <mutex>
#include <thread>
#include <vector>

/// Collects the chunks a channel hands its receive handler, and the threads they arrived on.
struct ReceivedChunks {
    std::mutex mutex;
    std::vector<Bytes> chunks;
    std::vector<std::thread::id> threads;

    ReceiveHandler handler() {
        return [this](const Bytes& bytes) {
            std::lock_guard lock(mutex);
            chunks.push_back(bytes);
            threads.push_back(std::this_thread::get_id());
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return chunks.size();
    }
    bool waitFor(std::size_t wanted) {
        return waitUntil([&] { return count() >= wanted; });
    }
};
