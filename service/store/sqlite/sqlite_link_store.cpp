/*
 * The SQLite link store's opening, closing, reads and operator changes. Open checks the file and
 * opens the writing connection, and the constructor then gives it the store's health and starts
 * the checkpointer and the group-commit thread, which owns creates and visit flushes. Reads take a
 * connection from the reader pool and give it back afterwards. Operator changes and the write
 * probe hold writerMutex_ and use the writing connection directly, so they take turns with the
 * group thread. Failures are reported through the connection or the event log, and damage leaves
 * the shared health lost, after which writes are refused.
 */
#include "service/store/sqlite/sqlite_link_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>

#include "service/store/sqlite/sqlite_checkpointer.h"
#include "service/store/sqlite/sqlite_connection.h"
#include "service/store/sqlite/sqlite_reader_pool.h"

namespace brenvik {

namespace {

// The beat on which GroupCommit calls FlushVisits between groups, so gathered counts reach the
// visit log about once a second.
constexpr auto kVisitFlushInterval = std::chrono::seconds(1);

}  // namespace

std::unique_ptr<SqliteLinkStore> SqliteLinkStore::Open(const std::string& path, EventLog& events,
                                                       std::string& error, SqliteTuning tuning) {
    // Checked before anything writes to it, the schema's upgrade included.
    if (tuning.checkAtOpen && !CheckDatabase(path, error)) return nullptr;
    // The StoreHealth belongs to the store, which exists only once this open succeeds, so the
    // writer starts without one and the constructor hands it over through TellHealth.
    auto writer = std::make_unique<SqliteConnection>(events);
    if (!writer->Open(path, true, tuning.checkpoints)) {
        // A null handle after a failed open leaves SQLite no message to give.
        error = writer->db() ? sqlite3_errmsg(writer->db()) : "out of memory";
        return nullptr;
    }
    return std::unique_ptr<SqliteLinkStore>(
        new SqliteLinkStore(path, events, std::move(writer), tuning));
}

SqliteLinkStore::SqliteLinkStore(std::string path, EventLog& events,
                                 std::unique_ptr<SqliteConnection> writer, SqliteTuning tuning)
    : path_(std::move(path)),
      tuning_(tuning),
      events_(events),
      health_(events),
      writer_(std::move(writer)),
      readers_(std::make_unique<SqliteReaderPool>(path_, events, health_)) {
    writer_->TellHealth(health_);
    // The WAL's identity is taken now; FileGone later compares the file at that path against it.
    writer_->WatchWal(path_);
    if (tuning_.checkpoints) {
        checkpointer_ = std::make_unique<SqliteCheckpointer>(
            path_, events, health_, tuning_.checkpointFrames, tuning_.walLimitFrames);
        // The checkpointer hooks the writer's commits; the destructor removes that hook before the
        // checkpointer goes.
        checkpointer_->Watch(writer_->db());
    }
    // A group takes everything queued, however much: one commit answers it all.
    inserts_ = std::make_unique<GroupCommit>(
        [this](std::span<const QueuedInsert> group, std::span<InsertOutcome> outcomes) {
            WriteGroup(group, outcomes);
        },
        std::numeric_limits<std::size_t>::max(),
        GroupCommit::Beat{[this](bool closing) { FlushVisits(closing); }, kVisitFlushInterval},
        "db-writer");
}

SqliteLinkStore::~SqliteLinkStore() {
    // Answers the creates still queued and writes the last visit counts. Stopped before it
    // goes: an answer may add a create's next try meanwhile, which is then refused.
    inserts_->Stop();
    if (checkpointer_) {
        // The hook is cleared first, so the writer never calls into a checkpointer that has
        // already been destroyed.
        sqlite3_wal_hook(writer_->db(), nullptr, nullptr);
        checkpointer_.reset();
    }
    readers_->CloseIdle();
    writer_.reset();
}

// The member pointer picks the same prepared statement on whichever reader the pool gives out;
// with no reader available the look-up reports Failed without running.
LookupResult SqliteLinkStore::Lookup(Statement SqliteConnection::*statement, std::string_view key) {
    auto reader = readers_->Take();
    if (!reader) return {LookupStatus::Failed, {}};
    LookupResult result = reader->Find((*reader).*statement, key);
    readers_->Return(std::move(reader));
    return result;
}

LookupResult SqliteLinkStore::FindByAlias(std::string_view alias) {
    return Lookup(&SqliteConnection::byAlias, alias);
}

LookupResult SqliteLinkStore::FindByAliasWithoutVisits(std::string_view alias) {
    return Lookup(&SqliteConnection::withoutVisits, alias);
}

LookupResult SqliteLinkStore::FindGeneratedFor(std::string_view longUrl) {
    return Lookup(&SqliteConnection::generatedFor, longUrl);
}

LookupResult SqliteLinkStore::FindDisabledFor(std::string_view longUrl) {
    return Lookup(&SqliteConnection::disabledFor, longUrl);
}

void SqliteLinkStore::CountVisit(const Link& link) { visits_.Count(link.id); }

bool SqliteLinkStore::IsHealthy() {
    if (health_.IsLost()) return false;
    {
        // A writer busy committing checks the files itself when its commit is done.
        std::unique_lock lock(writerMutex_, std::try_to_lock);
        // try_to_lock keeps the probe from waiting behind a commit; InTransaction itself checks
        // FileGone once a commit is done.
        if (lock.owns_lock() && writer_->FileGone()) return false;
    }
    // After a failed write the store stays unhealthy until a write works again; a successful probe
    // reaches NoteWrite(true) through InTransaction.
    if (health_.WriteFailed() && !ProbeWrite()) return false;
    auto reader = readers_->Take();
    if (!reader) return false;
    const bool ok = reader->Run("SELECT count(*) FROM schema_version");
    if (!ok) reader->Failed("health check");
    readers_->Return(std::move(reader));
    return ok;
}

bool SqliteLinkStore::ProbeWrite() {
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
    return InTransaction(db, "health check write",
                         [&] { return db.Run("UPDATE schema_version SET version = version"); });
}

bool SqliteLinkStore::ForEachLink(const std::function<bool(const Link&)>& visit) {
    auto reader = readers_->Take();
    if (!reader) return false;
    // One read transaction around both the walk and the recount, so they see the same snapshot and
    // their counts can be compared.
    bool ok = reader->Step(reader->begin);
    if (ok) {
        StatementUse use(reader->everyLink);
        int rc;
        std::int64_t walked = 0;
        while ((rc = use.Step()) == SQLITE_ROW) {
            ++walked;
            // When visit asks to stop, rc stays SQLITE_ROW, so neither the error branch nor the
            // recount runs and the export still counts as ok.
            if (!visit(ReadLinkRow(use.get()))) break;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            reader->Failed("export");
            ok = false;
        }
        // The walk follows the alias index; a damaged index page can hide rows from
        // it without any error, so the rows are counted again in the table itself.
        if (ok && rc == SQLITE_DONE) {
            // NOT INDEXED forces a scan of the table itself. Text gives "" on failure, which never
            // matches, so it is reported as "?": a walk of 120 rows against a table count of 118
            // (or of "") fails the export.
            const std::string stored = reader->Text("SELECT count(*) FROM links NOT INDEXED");
            if (stored != std::to_string(walked)) {
                events_.Line("brenvik-shortd: database: export: the alias index holds " +
                             std::to_string(walked) + " links, the table " +
                             (stored.empty() ? "?" : stored) + ": the database is damaged");
                ok = false;
            }
        }
    }
    // Ends the read transaction whether or not the walk succeeded; its outcome changes nothing.
    reader->Step(reader->commit);
    readers_->Return(std::move(reader));
    return ok;
}

bool SqliteLinkStore::ForNewestLinks(std::size_t limit,
                                     const std::function<void(const Link&)>& visit) {
    auto reader = readers_->Take();
    if (!reader) return false;
    bool ok = false;
    {
        const std::string notDeleted(kNotDeletedSql);
        Statement newest;
        if (newest.Prepare(reader->db(), "SELECT " + LinkColumnsWithLoggedVisits() +
                                             kLinksWithLoggedVisits + " WHERE l." + notDeleted +
                                             " ORDER BY l.created_at DESC, l.id DESC LIMIT ?")) {
            StatementUse use(newest);
            // A limit of SIZE_MAX would turn negative as an int64, so it is clamped to INT64_MAX
            // first.
            use.Bind(1, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
            int rc;
            while ((rc = use.Step()) == SQLITE_ROW) visit(ReadLinkRow(use.get()));
            // visit cannot stop this walk early, so only reaching SQLITE_DONE counts as success.
            ok = rc == SQLITE_DONE;
        }
        if (!ok) reader->Failed("list");
    }
    readers_->Return(std::move(reader));
    return ok;
}

ChangeOutcome SqliteLinkStore::SetState(std::string_view alias, LinkState state,
                                        std::string_view reason) {
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
    // One UPDATE in autocommit mode, without InTransaction, so the lost check is made here.
    if (db.Lost()) return ChangeOutcome::Failed;
    Statement update;
    if (!update.Prepare(db.db(),
                        "UPDATE links SET state = ?, state_reason = ? WHERE alias = ? AND " +
                            std::string(kNotDeletedSql))) {
        ReportError(events_, db.db(), "change");
        return ChangeOutcome::Failed;
    }
    StatementUse use(update);
    use.Bind(1, static_cast<std::int64_t>(state));
    use.Bind(2, reason);
    use.Bind(3, alias);
    if (use.Step() != SQLITE_DONE) {
        db.Failed("change");
        return ChangeOutcome::Failed;
    }
    // The change has been committed, but once the file has lost its name it is not acknowledged.
    if (db.FileGone()) return ChangeOutcome::Failed;
    // Zero changed rows means no row matched the alias, either because there is none or because it
    // is excluded by kNotDeletedSql.
    return sqlite3_changes(db.db()) > 0 ? ChangeOutcome::Changed : ChangeOutcome::NotFound;
}

ChangeOutcome SqliteLinkStore::Release(std::string_view alias) {
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
    // The look-up runs on the writer under its lock, so nothing can change the link between this
    // check and the delete. Only a link in the Deleted state can be released; any other state
    // answers NotFound.
    const LookupResult found = db.Find(db.withoutVisits, alias);
    if (found.status == LookupStatus::Failed) return ChangeOutcome::Failed;
    if (found.status == LookupStatus::NotFound || found.link.state != LinkState::Deleted) {
        return ChangeOutcome::NotFound;
    }
    if (found.link.generated) return ChangeOutcome::NotAllowed;
    // The link's id is kept among the released ones, so that no later link gets it
    // (nor the visits still counted for it anywhere); its counts in the log go.
    Statement remove;
    Statement keepId;
    Statement forget;
    // The DELETE repeats its conditions in its WHERE clause, so removed counts only a row that
    // still meets them when the transaction runs.
    if (!remove.Prepare(db.db(),
                        "DELETE FROM links WHERE id = ? AND state = 2 AND generated = 0") ||
        !keepId.Prepare(db.db(), "INSERT OR IGNORE INTO released_ids (id) VALUES (?)") ||
        !forget.Prepare(db.db(), "DELETE FROM visit_log WHERE link_id = ?")) {
        db.Failed("release");
        return ChangeOutcome::Failed;
    }
    int removed = 0;
    const bool released = InTransaction(db, "release", [&] {
        StatementUse removal(remove);
        removal.Bind(1, found.link.id);
        if (removal.Step() != SQLITE_DONE) return false;
        removed = sqlite3_changes(db.db());
        // INSERT OR IGNORE leaves an id already recorded as released without an error.
        for (const Statement* step : {&keepId, &forget}) {
            StatementUse use(*step);
            use.Bind(1, found.link.id);
            if (use.Step() != SQLITE_DONE) return false;
        }
        return true;
    });
    if (!released) return ChangeOutcome::Failed;
    // A committed transaction that removed no row reports NotFound.
    return removed > 0 ? ChangeOutcome::Changed : ChangeOutcome::NotFound;
}

StoreStats SqliteLinkStore::Stats(std::int64_t since) {
    StoreStats stats;
    auto reader = readers_->Take();
    // Without a reader the stats are returned with ok still unset.
    if (!reader) return stats;
    {
        const std::string notDeleted(kNotDeletedSql);
        Statement count;
        // Summed with saturation: a sum() past the largest int64 fails the whole query.
        if (count.Prepare(reader->db(),
                          "SELECT count(*), saturating_sum(visits),"
                          " coalesce(sum(created_at >= ?), 0),"
                          " (SELECT saturating_sum(v.visits) FROM visit_log v WHERE EXISTS"
                          " (SELECT 1 FROM links l WHERE l.id = v.link_id AND l." +
                              notDeleted + "))" + " FROM links WHERE " + notDeleted)) {
            // Column 2 counts the links created at or after `since`, and coalesce turns an empty
            // table's NULL sum into 0. Column 3 adds the visits still in the log for links that
            // are not deleted.
            StatementUse use(count);
            use.Bind(1, since);
            if (use.Step() == SQLITE_ROW) {
                stats.links = sqlite3_column_int64(use.get(), 0);
                // SaturatingAdd joins the folded and logged visits without overflow, in the same
                // way the query sums them.
                stats.visits = SaturatingAdd(sqlite3_column_int64(use.get(), 1),
                                             sqlite3_column_int64(use.get(), 3));
                stats.linksSince = sqlite3_column_int64(use.get(), 2);
                stats.ok = true;
            }
        }
        if (!stats.ok) reader->Failed("stats");
    }
    readers_->Return(std::move(reader));
    return stats;
}

}  // namespace brenvik
