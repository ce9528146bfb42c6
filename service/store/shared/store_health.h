#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "service/core/event_log.h"

namespace brenvik {

// What a store knows of its database beyond one call, for the health check and for
// refusing writes: whether its latest write failed, and whether it has lost the
// database for good (the file removed or renamed under it, or found damaged).
// Safe to use from many threads at once.
class StoreHealth {
public:
    // `events` is told of the loss; it outlives this.
    explicit StoreHealth(EventLog& events) : events_(events) {}

    // A write's outcome: after a failed one the store counts as failing until one
    // goes through again.
    void NoteWrite(bool written) { writeFailed_.store(!written, std::memory_order_relaxed); }
    // The database cannot be trusted any more: says so loudly in the event log (once),
    // and the store refuses writes and counts as unhealthy until it is opened again.
    void NoteLost(const std::string& why);

    bool WriteFailed() const { return writeFailed_.load(std::memory_order_relaxed); }
    bool IsLost() const { return lost_.load(std::memory_order_acquire); }

private:
    EventLog& events_;
    std::atomic<bool> writeFailed_{false};
    std::atomic<bool> lost_{false};
    std::once_flag reported_;
};

}  // namespace brenvik
