/*
 * Buffers log lines under a mutex for one writer thread started in the constructor. Write appends
 * to pending_, or drops and counts a line that would pass maxPendingBytes_; reaching 64 KiB wakes
 * the writer early. The writer swaps the buffer out under the lock and writes with it released, so
 * request threads wait only for the append.
 */
#include "service/observability/request_log.h"

#include <chrono>

namespace brenvik {

namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;
constexpr auto kFlushInterval = std::chrono::milliseconds(100);

}  // namespace

RequestLog::RequestLog(std::FILE* out, std::size_t maxPendingBytes)
    : out_(out), maxPendingBytes_(maxPendingBytes), writer_([this] { RunWriter(); }) {}

RequestLog::~RequestLog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

void RequestLog::Write(std::string_view line) {
    bool full;
    {
        std::lock_guard lock(mutex_);
        if (pending_.size() + line.size() > maxPendingBytes_) {
            ++droppedSinceWrite_;
            ++droppedTotal_;
            return;
        }
        pending_.append(line);
        full = pending_.size() >= kFlushBytes;
    }
    if (full) wake_.notify_one();
}

std::uint64_t RequestLog::DroppedLines() const {
    std::lock_guard lock(mutex_);
    return droppedTotal_;
}

void RequestLog::RunWriter() {
    std::string batch;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait_for(lock, kFlushInterval,
                       [this] { return stopping_ || pending_.size() >= kFlushBytes; });
        batch.swap(pending_);
        const std::uint64_t dropped = droppedSinceWrite_;
        droppedSinceWrite_ = 0;
        // Read together with the swap, so the last batch holds everything written before
        // destruction began, and the loop ends only after writing it.
        const bool last = stopping_;
        lock.unlock();
        if (!batch.empty()) {
            std::fwrite(batch.data(), 1, batch.size(), out_);
            std::fflush(out_);
            batch.clear();
        }
        if (dropped != 0) {
            std::fprintf(
                out_, "brenvik-shortd: %llu request log lines dropped while the log was blocked\n",
                static_cast<unsigned long long>(dropped));
            std::fflush(out_);
        }
        if (last) return;
        lock.lock();
    }
}

}  // namespace brenvik
