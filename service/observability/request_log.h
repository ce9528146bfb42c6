#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace brenvik {

// Lines written to a stream (stderr) in batches by a thread of its own, so that
// request threads never wait on the write: at most every 100 ms, sooner when 64 KiB
// have gathered, and the rest at destruction. A killed process loses the last moment
// of the log, never a link. When the stream blocks, lines beyond `maxPendingBytes`
// are dropped and counted, and the count is logged once writing resumes.
class RequestLog {
public:
    static constexpr std::size_t kDefaultMaxPendingBytes = 4 * 1024 * 1024;

    explicit RequestLog(std::FILE* out, std::size_t maxPendingBytes = kDefaultMaxPendingBytes);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // `line` must end with "\n".
    void Write(std::string_view line);

    // Lines dropped so far because the buffer was full.
    std::uint64_t DroppedLines() const;

private:
    void RunWriter();

    std::FILE* const out_;
    const std::size_t maxPendingBytes_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::string pending_;
    std::uint64_t droppedSinceWrite_ = 0;
    std::uint64_t droppedTotal_ = 0;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace brenvik
