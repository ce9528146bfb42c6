#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "service/core/event_log.h"
#include "service/store/shared/store_health.h"

namespace brenvik {

// Copies the WAL's pages into the database on a thread and connection of its own, so
// that the writer goes on committing meanwhile. Installed as the writing connection's
// WAL hook (see OnWalCommit), in place of SQLite's own checkpoint at the end of a
// commit, which held up the writer while it copied pages and synced the database.
class SqliteCheckpointer {
public:
    // From `checkpointFrames` WAL pages on, the thread copies them; from
    // `walLimitFrames` on, the writer does it itself. `events` and `health` outlive this.
    SqliteCheckpointer(std::string path, EventLog& events, StoreHealth& health,
                       int checkpointFrames, int walLimitFrames);
    // Stops the thread; a checkpoint under way is finished first.
    ~SqliteCheckpointer();
    SqliteCheckpointer(const SqliteCheckpointer&) = delete;
    SqliteCheckpointer& operator=(const SqliteCheckpointer&) = delete;

    // Makes the writer's connection call this one after each of its commits.
    void Watch(sqlite3* writer);

private:
    static int OnWalCommit(void* self, sqlite3* db, const char* name, int frames);
    void Run();

    const std::string path_;
    EventLog& events_;
    StoreHealth& health_;
    const int checkpointFrames_;
    const int walLimitFrames_;

    std::mutex mutex_;
    std::condition_variable wanted_;
    std::condition_variable finished_;
    bool due_ = false;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brenvik
