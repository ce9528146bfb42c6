#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

namespace brenvik {

// Where the service's parts say what an operator must read: a database lost or
// failing, visit counts that could not be written. The service hands every part the
// same log, which writes to stderr; a test may keep the lines instead.
// Safe to call from many threads at once.
class EventLog {
public:
    virtual ~EventLog() = default;
    // Writes one line; `line` has no "\n" of its own.
    virtual void Line(std::string_view line) = 0;
};

// Lines written to a stream, each whole and flushed at once.
class StreamEventLog final : public EventLog {
public:
    explicit StreamEventLog(std::FILE* out) : out_(out) {}
    void Line(std::string_view line) override;

private:
    std::FILE* const out_;
    std::mutex mutex_;
};

}  // namespace brenvik
