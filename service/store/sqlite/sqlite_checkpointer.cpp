#include "service/store/sqlite/sqlite_checkpointer.h"

#include <pthread.h>

#include <memory>

#include "service/store/sqlite/sqlite_connection.h"

namespace brenvik {

SqliteCheckpointer::SqliteCheckpointer(std::string path, EventLog& events, StoreHealth& health,
                                       int checkpointFrames, int walLimitFrames)
    : path_(std::move(path)),
      events_(events),
      health_(health),
      checkpointFrames_(checkpointFrames),
      walLimitFrames_(walLimitFrames) {
    thread_ = std::thread([this] { Run(); });
    // Named for top -H and the like.
    pthread_setname_np(thread_.native_handle(), "db-checkpoint");
}

SqliteCheckpointer::~SqliteCheckpointer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_all();
    thread_.join();
}

void SqliteCheckpointer::Watch(sqlite3* writer) {
    sqlite3_wal_hook(writer, &SqliteCheckpointer::OnWalCommit, this);
}

// Called by SQLite after each commit of the writing connection. From checkpointFrames
// on, the checkpointer copies the pages while the writer goes on. The WAL only starts
// over from its beginning after a checkpoint that copied all of it, which under steady
// creates only a checkpoint between two commits can do: past walLimitFrames the writer
// does one itself. It then copies only what the checkpointer has not, after waiting
// for a checkpoint the checkpointer has under way (a second one at once is refused,
// and the WAL would grow for as long as the first takes to sync).
int SqliteCheckpointer::OnWalCommit(void* self, sqlite3* db, const char* /*name*/, int frames) {
    auto& checkpointer = *static_cast<SqliteCheckpointer*>(self);
    if (frames >= checkpointer.walLimitFrames_) {
        std::unique_lock lock(checkpointer.mutex_);
        checkpointer.finished_.wait(lock, [&checkpointer] { return !checkpointer.running_; });
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (frames >= checkpointer.checkpointFrames_) {
        {
            std::lock_guard lock(checkpointer.mutex_);
            checkpointer.due_ = true;
        }
        checkpointer.wanted_.notify_one();
    }
    return SQLITE_OK;
}

void SqliteCheckpointer::Run() {
    std::unique_ptr<SqliteConnection> connection;
    std::unique_lock lock(mutex_);
    while (true) {
        wanted_.wait(lock, [this] { return due_ || stopping_; });
        if (stopping_) return;
        due_ = false;
        running_ = true;
        lock.unlock();
        // Opened at the first checkpoint: an import into a new database never needs
        // one, and its switch to a rollback journal wants no other connection open.
        if (!connection) {
            connection = std::make_unique<SqliteConnection>(events_, &health_);
            if (!connection->Open(path_, false)) {
                ReportError(events_, connection->db(), "open for checkpoints");
                connection.reset();
            }
        }
        if (connection &&
            sqlite3_wal_checkpoint_v2(connection->db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                      nullptr) != SQLITE_OK) {
            ReportError(events_, connection->db(), "checkpoint");
        }
        lock.lock();
        running_ = false;
        finished_.notify_all();
    }
}

}  // namespace brenvik
