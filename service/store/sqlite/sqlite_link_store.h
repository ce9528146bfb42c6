#pragma once

// service/store/sqlite: the links in one SQLite file, for one instance (the default).

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "service/core/event_log.h"
#include "service/core/link_store.h"
#include "service/store/shared/group_commit.h"
#include "service/store/shared/store_health.h"
#include "service/store/shared/visit_counts.h"
#include "service/store/sqlite/sharded_visit_counts.h"

namespace brenvik {

class SqliteCheckpointer;
class SqliteConnection;
class SqliteReaderPool;
class Statement;

struct SqliteTuning {
    // The visit log is folded into the links once it holds more rows than this.
    std::int64_t foldVisitsAboveRows = 2000000;
    // WAL pages (frames) after which the checkpointer copies them into the database
    // (SQLite's own default), and after which the writer does it itself (80 MiB).
    int checkpointFrames = 1000;
    int walLimitFrames = 20000;
    // Reads the whole database (PRAGMA quick_check) before opening it for use, and
    // refuses a damaged one.
    bool checkAtOpen = false;
    // Whether this store copies the WAL into the database at all: a short-lived
    // operator command leaves that to the service, whose checkpoints it would only
    // collide with.
    bool checkpoints = true;
};

// Links in one SQLite file (WAL journal, synchronous=FULL, unique index on the alias).
//
// Creates from all request threads go to one writer thread (GroupCommit), which
// commits whatever has queued up in a single transaction and then answers each
// create: one fsync acknowledges a whole group, and every acknowledged link is on
// disk, so it survives a killed process and a power cut alike. Visit counts are
// gathered in memory and appended to a visit log by the same thread between groups,
// once a second and at close (counts that fail to be written are kept for the next
// try); the log is folded into the links a chunk at a time once it is long, and every
// read of a count adds what is still in it. Operator changes and health probes use
// the writing connection too, one user at a time under its lock.
// Reads use a pool of connections of their own, which WAL lets run beside the writer.
// The store prints nothing itself: what an operator must read goes to its event log.
//
// A database file (or its WAL) removed or renamed while open, and any sign of damage,
// make the store lose the database for good: from then on it refuses every write and
// reports itself unhealthy, and no write is acknowledged after the file lost its name.
//
// The group's transaction is in sqlite_group_insert.cpp, the visit counts' writes in
// sqlite_visit_writer.cpp and the import in sqlite_bulk_import.cpp; connections, the schema, the
// checkpointer, the reader pool and the visit shards are classes of their own beside them.
class SqliteLinkStore final : public LinkStore {
public:
    // Opens (creating when missing) the database at `path`. Null when it cannot be
    // opened or set up; `error` then says why. The store writes what an operator must
    // read to `events`, which outlives it.
    static std::unique_ptr<SqliteLinkStore> Open(const std::string& path, EventLog& events,
                                                 std::string& error, SqliteTuning tuning = {});
    // Writes the visit counts still pending and closes every connection.
    ~SqliteLinkStore() override;
    SqliteLinkStore(const SqliteLinkStore&) = delete;
    SqliteLinkStore& operator=(const SqliteLinkStore&) = delete;

    InsertOutcome Insert(const Link& link) override;
    void InsertThen(const Link& link, std::function<void(InsertOutcome)> done) override;
    LookupResult FindByAlias(std::string_view alias) override;
    LookupResult FindByAliasWithoutVisits(std::string_view alias) override;
    LookupResult FindGeneratedFor(std::string_view longUrl) override;
    LookupResult FindDisabledFor(std::string_view longUrl) override;
    void CountVisit(const Link& link) override;
    BatchOutcome InsertFeed(LinkFeed& feed) override;
    bool ForEachLink(const std::function<bool(const Link&)>& visit) override;
    bool IsHealthy() override;
    bool ForNewestLinks(std::size_t limit, const std::function<void(const Link&)>& visit) override;
    ChangeOutcome SetState(std::string_view alias, LinkState state,
                           std::string_view reason) override;
    ChangeOutcome Release(std::string_view alias) override;
    StoreStats Stats(std::int64_t since) override;

private:
    SqliteLinkStore(std::string path, EventLog& events, std::unique_ptr<SqliteConnection> writer,
                    SqliteTuning tuning);

    // A write of one row, to see whether writes work again after one failed.
    bool ProbeWrite();

    // Writes a group of creates for GroupCommit in one transaction: all its links or, on
    // an error other than a clash, none (each then reports Failed).
    void WriteGroup(std::span<const QueuedInsert> group, std::span<InsertOutcome> outcomes);
    // GroupCommit's beat: writes the counts gathered since the last one and folds the
    // log; counts that fail are kept for the next beat, or reported when `closing`.
    void FlushVisits(bool closing);
    // Adds the counts in a transaction of their own, so that a failure there never
    // costs a create; false when nothing was written.
    bool WriteVisits(const VisitCounts& visits);
    // Folds the oldest part of the visit log into the links once the log is long; a
    // chunk a call keeps each transaction short, so creates never wait long behind it.
    void FoldVisits();

    // Runs one of a reader's prepared look-ups (a pointer to the SqliteConnection member).
    LookupResult Lookup(Statement SqliteConnection::*statement, std::string_view key);

    const std::string path_;
    const SqliteTuning tuning_;
    EventLog& events_;
    StoreHealth health_;

    std::mutex writerMutex_;  // one user of the writing connection at a time
    std::unique_ptr<SqliteConnection> writer_;
    std::unique_ptr<SqliteCheckpointer> checkpointer_;  // none when tuning_ says so

    ShardedVisitCounts visits_;
    std::unique_ptr<SqliteReaderPool> readers_;
    // Declared last, so that its writer, which uses the members above, is gone first.
    std::unique_ptr<GroupCommit> inserts_;
};

}  // namespace brenvik
