#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/core/event_log.h"
#include "service/store/shared/store_health.h"
#include "service/store/sqlite/sqlite_connection.h"

namespace brenvik {

// The connections reads go through, beside the writer's (WAL lets them run at the
// same time), opened as needed up to a limit and kept for the next read.
// Safe to use from many threads at once.
class SqliteReaderPool {
public:
    // `events` and `health` outlive the pool.
    SqliteReaderPool(std::string path, EventLog& events, StoreHealth& health)
        : path_(std::move(path)), events_(events), health_(health) {}

    // A connection of its own for the caller, to Return when done; waits while all
    // are in use. Null when none can be opened, or the database file is gone.
    std::unique_ptr<SqliteConnection> Take();
    void Return(std::unique_ptr<SqliteConnection> reader);
    // Closes the connections not in use.
    void CloseIdle();

private:
    const std::string path_;
    EventLog& events_;
    StoreHealth& health_;

    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<SqliteConnection>> idle_;
    std::size_t open_ = 0;  // idle or in use
};

}  // namespace brenvik
