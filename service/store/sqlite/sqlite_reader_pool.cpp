#include "service/store/sqlite/sqlite_reader_pool.h"

namespace brenvik {

namespace {

// Reader connections: at most this many at once (request threads and create workers
// share them), each with a page cache that holds the upper levels of the alias index
// and the table for ten million links, so a look-up reads about one page per tree
// from the file. The cap keeps the caches' memory bounded under any load.
// Note: these page caches are the only copies of links the service keeps, and they
// never go stale: every read transaction checks SQLite's WAL index for commits by
// other connections and processes, so a link disabled by an operator command or by
// another instance is seen by the next look-up.
constexpr std::size_t kMaxReaders = 16;

}  // namespace

std::unique_ptr<SqliteConnection> SqliteReaderPool::Take() {
    {
        std::unique_lock lock(mutex_);
        returned_.wait(lock, [this] { return !idle_.empty() || open_ < kMaxReaders; });
        if (!idle_.empty()) {
            auto reader = std::move(idle_.back());
            idle_.pop_back();
            return reader;
        }
        ++open_;
    }
    auto reader = std::make_unique<SqliteConnection>(events_, &health_);
    const bool opened = reader->Open(path_, false);
    if (!opened) ReportError(events_, reader->db(), "open");
    if (!opened || reader->FileGone()) {
        reader.reset();
        std::lock_guard lock(mutex_);
        --open_;
        returned_.notify_one();
        return nullptr;
    }
    return reader;
}

void SqliteReaderPool::Return(std::unique_ptr<SqliteConnection> reader) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(reader));
    }
    returned_.notify_one();
}

void SqliteReaderPool::CloseIdle() {
    std::lock_guard lock(mutex_);
    open_ -= idle_.size();
    idle_.clear();
}

}  // namespace brenvik
