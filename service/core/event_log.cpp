/*
 * Each line and its newline are written under one lock and flushed, so lines written through this
 * log never interleave.
 */
#include "service/core/event_log.h"

namespace brenvik {

void StreamEventLog::Line(std::string_view line) {
    const std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace brenvik
