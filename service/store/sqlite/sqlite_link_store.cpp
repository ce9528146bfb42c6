#include "service/store/sqlite/sqlite_link_store.h"

#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>

namespace brenvik {

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr auto kVisitFlushInterval = std::chrono::seconds(1);

// A batch larger than this gets a page cache of up to 1 GiB while it is written, and
// a rollback journal when it can.
constexpr std::size_t kBulkInsertRows = 10000;
constexpr const char* kBulkCacheSize = "PRAGMA cache_size = -1048576";
constexpr const char* kUsualCacheSize = "PRAGMA cache_size = -2000";

// Reader connections: at most this many at once (request threads and create workers
// share them), each with a page cache that holds the upper levels of the alias index
// and the table for ten million links, so a look-up reads about one page per tree
// from the file. The cap keeps the caches' memory bounded under any load.
// Note: these page caches are the only copies of links the service keeps, and they
// never go stale: every read transaction checks SQLite's WAL index for commits by
// other connections and processes, so a link disabled by an operator command or by
// another instance is seen by the next look-up.
constexpr std::size_t kMaxReaders = 16;

constexpr const char* kReaderCacheSize = "PRAGMA cache_size = -8192";
constexpr const char* kWriterCacheSize = "PRAGMA cache_size = -32768";

// Visit counts are appended to visit_log, a table without indexes read together
// with the links, and folded into links.visits a chunk at a time once the log is
// long. Adding counts in place would write one page of the big table per visited
// link every second: with millions of links that is a page per visit. The log's
// pages fill one after another, so a second of visits costs a few pages.
// A chunk of 5,000 rows updates as many links at random places in the table, which
// takes the writer a fraction of a second, so creates never wait long behind it.
constexpr std::int64_t kFoldChunkRows = 5000;

// A link with all its visits (those folded into its row and those still in the log,
// up to kMaxVisits; SQLite turns an int64 sum that overflows into a real, which min
// brings back).
#define BRENVIK_MAX_VISITS "9007199254740991"
static_assert(kMaxVisits == 9007199254740991);
constexpr const char* kLinkColumns =
    "l.alias, l.long_url, l.generated, l.created_at,"
    " min(l.visits + coalesce(v.n, 0), " BRENVIK_MAX_VISITS "), l.state, l.state_reason, l.id";
constexpr const char* kLinksWithVisits =
    " FROM links l LEFT JOIN (SELECT link_id, sum(visits) AS n FROM visit_log GROUP BY link_id) v"
    " ON v.link_id = l.id";
// A link with the visits folded so far only, for everything but reports.
constexpr const char* kPlainColumns =
    "alias, long_url, generated, created_at, visits, state, state_reason, id";
// The id is one past the highest ever given, released links' included: SQLite's own
// choice (one past the highest in the table) would give a released link's id again.
constexpr const char* kInsertRow =
    "INSERT INTO links (id, alias, long_url, generated, created_at, visits, state, state_reason)"
    " VALUES (max(coalesce((SELECT max(id) FROM links), 0),"
    " coalesce((SELECT max(id) FROM released_ids), 0)) + 1, ?, ?, ?, ?, ?, ?, ?)";

// The schema, one step per version; a database at version N has had steps 1..N.
// Steps are only ever appended. Step 1 also fits databases made before the schema
// carried a version, which hold exactly its tables.
constexpr std::array kSchemaSteps = {
    // 1: the links; one generated alias per address, so that racing requests for the
    // same address end with one link as well.
    "CREATE TABLE IF NOT EXISTS links ("
    " id INTEGER PRIMARY KEY,"
    " alias TEXT NOT NULL,"
    " long_url TEXT NOT NULL,"
    " generated INTEGER NOT NULL,"
    " created_at INTEGER NOT NULL,"
    " visits INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX IF NOT EXISTS links_alias ON links(alias);"
    "CREATE UNIQUE INDEX IF NOT EXISTS links_generated_url ON links(long_url)"
    " WHERE generated = 1;",
    // 2: what an operator did with a link; a deleted link's address may get a new
    // generated alias.
    "ALTER TABLE links ADD COLUMN state INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE links ADD COLUMN state_reason TEXT NOT NULL DEFAULT '';"
    "DROP INDEX links_generated_url;"
    "CREATE UNIQUE INDEX links_generated_url ON links(long_url)"
    " WHERE generated = 1 AND state < 2;"
    "CREATE INDEX links_created ON links(created_at);",
    // 3: visits appended as they come, folded into links.visits later.
    "CREATE TABLE visit_log (alias TEXT NOT NULL, visits INTEGER NOT NULL);",
    // 4: visits counted against the link, not its alias, which a release frees for
    // another link; the ids of released links, never given again; and the disabled
    // links by address, which no new link may take.
    "ALTER TABLE visit_log RENAME TO visit_log_by_alias;"
    "CREATE TABLE visit_log (link_id INTEGER NOT NULL, visits INTEGER NOT NULL);"
    "INSERT INTO visit_log (link_id, visits) SELECT l.id, v.visits FROM visit_log_by_alias v"
    " JOIN links l ON l.alias = v.alias ORDER BY v.rowid;"
    "DROP TABLE visit_log_by_alias;"
    "CREATE TABLE released_ids (id INTEGER PRIMARY KEY);"
    "CREATE INDEX links_disabled_url ON links(long_url) WHERE state = 1;",
};

void ReportError(EventLog& events, sqlite3* db, const char* what) {
    events.Line(std::string("brenvik-shortd: database: ") + what + ": " +
                (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Whether the error is the file's content itself being broken.
bool IsDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Whether an open file of the connection was unlinked or renamed since it was opened.
bool HasMoved(sqlite3_file* file) {
    int moved = 0;
    return file != nullptr && file->pMethods != nullptr &&
           file->pMethods->xFileControl(file, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

// Whether the connection's database file was unlinked or renamed.
bool DatabaseMoved(sqlite3* db) {
    sqlite3_file* file = nullptr;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
           HasMoved(file);
}

// The file at `path` as (device, inode); {0, 0} when there is none.
std::pair<dev_t, ino_t> FileIdentity(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {0, 0};
    return {status.st_dev, status.st_ino};
}

// saturating_sum(X): the sum of the integers X, stopping at the largest int64 instead
// of failing with "integer overflow" as sum() does; 0 for no rows.
void SaturatingSumStep(sqlite3_context* context, int /*count*/, sqlite3_value** values) {
    auto* sum =
        static_cast<std::int64_t*>(sqlite3_aggregate_context(context, sizeof(std::int64_t)));
    if (sum == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) return;
    *sum = SaturatingAdd(*sum, sqlite3_value_int64(values[0]));
}

void SaturatingSumFinal(sqlite3_context* context) {
    auto* sum = static_cast<std::int64_t*>(sqlite3_aggregate_context(context, 0));
    sqlite3_result_int64(context, sum ? *sum : 0);
}

// One prepared statement, finalized with its owner.
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepare(sqlite3* db, const std::string& sql) {
        return sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size() + 1),
                                  SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) == SQLITE_OK;
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Resets the statement and drops its bindings whatever way the caller leaves.
class StatementUse {
public:
    explicit StatementUse(const Statement& statement) : stmt_(statement.get()) {}
    ~StatementUse() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    void Bind(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    int Step() { return sqlite3_step(stmt_); }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_;
};

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

Link ReadLinkRow(sqlite3_stmt* stmt) {
    Link link;
    link.alias = ColumnText(stmt, 0);
    link.longUrl = ColumnText(stmt, 1);
    link.generated = sqlite3_column_int64(stmt, 2) != 0;
    link.createdAt = sqlite3_column_int64(stmt, 3);
    link.visits = sqlite3_column_int64(stmt, 4);
    link.state = static_cast<LinkState>(sqlite3_column_int(stmt, 5));
    link.stateReason = ColumnText(stmt, 6);
    link.id = sqlite3_column_int64(stmt, 7);
    return link;
}

// PRAGMA quick_check over a connection of its own: every page and record, but not
// whether each index matches its table row for row, which takes several times as
// long. True for a sound database and for none at all (a new one is made); false,
// with `error` saying what is wrong, otherwise.
bool CheckDatabase(const std::string& path, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return true;  // missing, or not openable: opening it for use says which
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::string problems;
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(10)", -1, &check, nullptr);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(check);
        if (rc == SQLITE_ROW) {
            const std::string line = ColumnText(check, 0);
            if (line != "ok") problems += "\n  " + line;
        }
    }
    if (rc != SQLITE_DONE) problems += std::string("\n  ") + sqlite3_errmsg(db);
    sqlite3_finalize(check);
    sqlite3_close(db);
    if (problems.empty()) return true;
    error = "the database is damaged (PRAGMA quick_check):" + problems;
    return false;
}

}  // namespace

struct SqliteLinkStore::Connection {
    sqlite3* db = nullptr;
    EventLog* events = nullptr;     // told of failures; set before the connection opens
    StoreHealth* health = nullptr;  // told of damage; none while the store is being opened
    // The writer's WAL as it opened it, which SQLite's own check leaves out ({0, 0}:
    // not watched, as while an import goes through a rollback journal).
    std::string walPath;
    std::pair<dev_t, ino_t> walFile{0, 0};
    Statement begin, beginImmediate, commit, rollback;
    Statement insert, byAlias, withoutVisits, generatedFor, disabledFor, logVisits, everyLink;
    Statement logSpan, foldVisits, dropFolded;

    ~Connection() {
        // Statements are finalized by their own destructors, which run after this body:
        // close_v2 defers the close until the last one is gone.
        sqlite3_close_v2(db);
    }

    // Runs a statement that returns no data we need (pragmas and schema).
    bool Run(const std::string& sql) {
        Statement statement;
        if (!statement.Prepare(db, sql)) return false;
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        }
        return rc == SQLITE_DONE;
    }

    // The first column of the first row a statement returns ("" when none).
    std::string Text(const std::string& sql) {
        Statement statement;
        if (!statement.Prepare(db, sql) || sqlite3_step(statement.get()) != SQLITE_ROW) return {};
        const auto* text = sqlite3_column_text(statement.get(), 0);
        return text ? reinterpret_cast<const char*>(text) : "";
    }

    bool Step(const Statement& statement) {
        StatementUse use(statement);
        return use.Step() == SQLITE_DONE;
    }

    // Reports a failed statement; damage to the file makes the store lose the database.
    void Failed(const char* what) {
        ReportError(*events, db, what);
        if (health != nullptr && db != nullptr && IsDamage(sqlite3_extended_errcode(db))) {
            health->NoteLost(std::string("the database is damaged (") + what + ": " +
                             sqlite3_errmsg(db) + ")");
        }
    }

    // Whether the database file or its WAL lost its name since this connection opened
    // it: the store then loses the database. What a lost WAL holds is copied into the
    // database file first, which still has its name, so that links acknowledged before
    // the loss survive a restart.
    bool FileGone() {
        const char* lost = nullptr;
        if (DatabaseMoved(db)) {
            lost = "the database file was removed or renamed";
        } else if (walFile.second != 0 && FileIdentity(walPath) != walFile) {
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lost = "the database's WAL file was removed or renamed";
        }
        if (lost == nullptr) return false;
        if (health != nullptr) health->NoteLost(lost);
        return true;
    }

    // Watches the WAL the connection has open from now on.
    void WatchWal(const std::string& path) {
        walPath = path + "-wal";
        walFile = FileIdentity(walPath);
    }

    bool Lost() const { return health != nullptr && health->IsLost(); }

    // Only the writer makes the file; everyone else needs it there, and a reader
    // making a fresh empty file at the path of one removed would hide the loss.
    bool Open(const std::string& path, bool isWriter, bool checkpoints = true) {
        const int create = isWriter ? SQLITE_OPEN_CREATE : 0;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            return false;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        if (!checkpoints) {
            // Neither at a commit (SQLite's own automatic checkpoint) nor at the close.
            sqlite3_wal_autocheckpoint(db, 0);
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        sqlite3_create_function_v2(db, "saturating_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, nullptr, SaturatingSumStep, SaturatingSumFinal,
                                   nullptr);
        // FULL: the WAL is synced at every commit, so an acknowledged link is on disk,
        // not only in the kernel's cache (NORMAL would survive kill -9 but not a power cut).
        if (!Run("PRAGMA journal_mode = WAL") || !Run("PRAGMA synchronous = FULL")) return false;
        if (isWriter && !Migrate()) return false;
        if (!Run(isWriter ? kWriterCacheSize : kReaderCacheSize)) return false;
        const std::string columns = kLinkColumns;
        const std::string plain = kPlainColumns;
        return begin.Prepare(db, "BEGIN") && beginImmediate.Prepare(db, "BEGIN IMMEDIATE") &&
               commit.Prepare(db, "COMMIT") && rollback.Prepare(db, "ROLLBACK") &&
               insert.Prepare(db, kInsertRow) &&
               // One link: its logged visits in one pass over the log.
               byAlias.Prepare(
                   db,
                   "SELECT alias, long_url, generated, created_at, min(visits + coalesce("
                   "(SELECT sum(v.visits) FROM visit_log v WHERE v.link_id = links.id),"
                   " 0), " BRENVIK_MAX_VISITS
                   "), state, state_reason, id FROM links"
                   " WHERE alias = ?") &&
               withoutVisits.Prepare(db, "SELECT " + plain + " FROM links WHERE alias = ?") &&
               generatedFor.Prepare(
                   db, "SELECT " + plain +
                           " FROM links WHERE long_url = ? AND generated = 1 AND state < 2") &&
               disabledFor.Prepare(
                   db,
                   "SELECT " + plain + " FROM links WHERE long_url = ? AND state = 1 LIMIT 1") &&
               logVisits.Prepare(db, "INSERT INTO visit_log (visits, link_id) VALUES (?, ?)") &&
               // Two subqueries: SQLite reads min() or max() alone from the end of the
               // table, but both in one query by a scan of the whole log.
               logSpan.Prepare(db,
                               "SELECT (SELECT min(rowid) FROM visit_log),"
                               " (SELECT max(rowid) FROM visit_log)") &&
               // The chunk is summed once, then each sum finds its link by the alias
               // index (a correlated sum would read the chunk once per link).
               foldVisits.Prepare(db,
                                  "UPDATE links SET visits = min(visits + f.n, " BRENVIK_MAX_VISITS
                                  ") FROM (SELECT link_id, sum(visits) AS n FROM visit_log"
                                  " WHERE rowid BETWEEN ?1 AND ?2 GROUP BY link_id) AS f"
                                  " WHERE links.id = f.link_id") &&
               dropFolded.Prepare(db, "DELETE FROM visit_log WHERE rowid BETWEEN ?1 AND ?2") &&
               everyLink.Prepare(db, "SELECT " + columns + kLinksWithVisits + " ORDER BY l.alias");
    }

    // Brings the schema up to the version this program knows, in one transaction.
    bool Migrate() {
        if (!Run("BEGIN IMMEDIATE")) return false;
        Statement version;
        int current = 0;
        if (!Run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)") ||
            !version.Prepare(db, "SELECT version FROM schema_version")) {
            Run("ROLLBACK");
            return false;
        }
        const bool hasRow = sqlite3_step(version.get()) == SQLITE_ROW;
        if (hasRow) current = sqlite3_column_int(version.get(), 0);
        sqlite3_reset(version.get());
        if (current > static_cast<int>(kSchemaSteps.size())) {
            events->Line("brenvik-shortd: database: schema version " + std::to_string(current) +
                         " is newer than this program knows (" +
                         std::to_string(kSchemaSteps.size()) + ")");
            Run("ROLLBACK");
            return false;
        }
        for (std::size_t step = static_cast<std::size_t>(current); step < kSchemaSteps.size();
             ++step) {
            if (sqlite3_exec(db, kSchemaSteps[step], nullptr, nullptr, nullptr) != SQLITE_OK) {
                Run("ROLLBACK");
                return false;
            }
        }
        const std::string stamp = (hasRow ? "UPDATE schema_version SET version = "
                                          : "INSERT INTO schema_version VALUES (") +
                                  std::to_string(kSchemaSteps.size()) + (hasRow ? "" : ")");
        if (!Run(stamp) || !Run("COMMIT")) {
            Run("ROLLBACK");
            return false;
        }
        return true;
    }

    InsertOutcome InsertRow(const Link& link) {
        StatementUse use(insert);
        use.Bind(1, link.alias);
        use.Bind(2, link.longUrl);
        use.Bind(3, std::int64_t{link.generated ? 1 : 0});
        use.Bind(4, link.createdAt);
        use.Bind(5, link.visits);
        use.Bind(6, static_cast<std::int64_t>(link.state));
        use.Bind(7, link.stateReason);
        const int rc = use.Step();
        if (rc == SQLITE_DONE) return InsertOutcome::Inserted;
        if (rc == SQLITE_CONSTRAINT_UNIQUE) return InsertOutcome::Clash;
        Failed("insert");
        return InsertOutcome::Failed;
    }

    // Not found is only believed of a database not known to be damaged or gone.
    LookupResult Find(const Statement& statement, std::string_view key) {
        StatementUse use(statement);
        use.Bind(1, key);
        const int rc = use.Step();
        if (rc == SQLITE_ROW) return {LookupStatus::Found, ReadLinkRow(use.get())};
        if (rc == SQLITE_DONE && !(health != nullptr && health->IsLost())) {
            return {LookupStatus::NotFound, {}};
        }
        if (rc != SQLITE_DONE) Failed("lookup");
        return {LookupStatus::Failed, {}};
    }
};

std::unique_ptr<SqliteLinkStore> SqliteLinkStore::Open(const std::string& path, EventLog& events,
                                                       std::string& error, SqliteTuning tuning) {
    // SQLite's memory statistics take one process-wide lock around every allocation,
    // which request threads reading at once would queue on; nothing here reads them.
    // This must precede SQLite's initialization and is refused (harmlessly) after it.
    static std::once_flag configured;
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    // Checked before anything writes to it, the schema's upgrade included.
    if (tuning.checkAtOpen && !CheckDatabase(path, error)) return nullptr;
    auto writer = std::make_unique<Connection>();
    writer->events = &events;
    if (!writer->Open(path, true, tuning.checkpoints)) {
        error = writer->db ? sqlite3_errmsg(writer->db) : "out of memory";
        return nullptr;
    }
    return std::unique_ptr<SqliteLinkStore>(
        new SqliteLinkStore(path, events, std::move(writer), tuning));
}

SqliteLinkStore::SqliteLinkStore(std::string path, EventLog& events,
                                 std::unique_ptr<Connection> writer, SqliteTuning tuning)
    : path_(std::move(path)),
      tuning_(tuning),
      events_(events),
      health_(events),
      writer_(std::move(writer)) {
    writer_->health = &health_;
    writer_->WatchWal(path_);
    if (tuning_.checkpoints) {
        sqlite3_wal_hook(writer_->db, &SqliteLinkStore::OnWalCommit, this);
        checkpointer_ = std::thread([this] { RunCheckpointer(); });
        pthread_setname_np(checkpointer_.native_handle(), "db-checkpoint");
    }
    writerThread_ = std::thread([this] { RunWriter(); });
    // Named for top -H and the like.
    pthread_setname_np(writerThread_.native_handle(), "db-writer");
}

SqliteLinkStore::~SqliteLinkStore() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    workArrived_.notify_all();
    writerThread_.join();
    {
        std::lock_guard lock(checkpointMutex_);
        checkpointerStopping_ = true;
    }
    checkpointWanted_.notify_all();
    if (checkpointer_.joinable()) checkpointer_.join();
    idleReaders_.clear();
    writer_.reset();
}

// Called by SQLite after each commit of the writing connection, in place of its own
// checkpoint at the end of the commit, which held up the writer while it copied pages
// and synced the database. From checkpointFrames on, the checkpointer copies them
// while the writer goes on. The WAL only starts over from its beginning after a
// checkpoint that copied all of it, which under steady creates only a checkpoint
// between two commits can do: past walLimitFrames the writer does one itself. It
// then copies only what the checkpointer has not, after waiting for a checkpoint the
// checkpointer has under way (a second one at once is refused, and the WAL would grow
// for as long as the first takes to sync).
int SqliteLinkStore::OnWalCommit(void* self, sqlite3* db, const char* /*name*/, int frames) {
    auto& store = *static_cast<SqliteLinkStore*>(self);
    if (frames >= store.tuning_.walLimitFrames) {
        std::unique_lock lock(store.checkpointMutex_);
        store.checkpointFinished_.wait(lock, [&store] { return !store.checkpointRunning_; });
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (frames >= store.tuning_.checkpointFrames) {
        {
            std::lock_guard lock(store.checkpointMutex_);
            store.checkpointDue_ = true;
        }
        store.checkpointWanted_.notify_one();
    }
    return SQLITE_OK;
}

void SqliteLinkStore::RunCheckpointer() {
    std::unique_ptr<Connection> connection;
    std::unique_lock lock(checkpointMutex_);
    while (true) {
        checkpointWanted_.wait(lock, [this] { return checkpointDue_ || checkpointerStopping_; });
        if (checkpointerStopping_) return;
        checkpointDue_ = false;
        checkpointRunning_ = true;
        lock.unlock();
        // Opened at the first checkpoint: an import into a new database never needs
        // one, and its switch to a rollback journal wants no other connection open.
        if (!connection) {
            connection = std::make_unique<Connection>();
            connection->events = &events_;
            connection->health = &health_;
            if (!connection->Open(path_, false)) {
                ReportError(events_, connection->db, "open for checkpoints");
                connection.reset();
            }
        }
        if (connection &&
            sqlite3_wal_checkpoint_v2(connection->db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                      nullptr) != SQLITE_OK) {
            ReportError(events_, connection->db, "checkpoint");
        }
        lock.lock();
        checkpointRunning_ = false;
        checkpointFinished_.notify_all();
    }
}

void SqliteLinkStore::RunWriter() {
    auto lastVisitFlush = std::chrono::steady_clock::now();
    std::unique_lock lock(queueMutex_);
    while (true) {
        workArrived_.wait_for(lock, kVisitFlushInterval,
                              [this] { return stopping_ || !queue_.empty(); });
        const auto now = std::chrono::steady_clock::now();
        std::vector<PendingInsert> group;
        group.swap(queue_);
        VisitCounts visits;
        if (stopping_ || now - lastVisitFlush >= kVisitFlushInterval) {
            visits = TakeVisits();
            lastVisitFlush = now;
        }
        if (group.empty() && visits.empty()) {
            if (stopping_) return;
            continue;
        }
        lock.unlock();
        if (!group.empty()) WriteInserts(group);
        const bool visitsWritten = visits.empty() || WriteVisits(visits);
        lock.lock();
        if (!visitsWritten) KeepVisits(visits);
        if (!visits.empty() && visitsWritten) {
            // Once the group is answered, so that a fold never holds up its creates.
            lock.unlock();
            FoldVisits();
            lock.lock();
        }
    }
}

// Runs `write` in one transaction; false, with the transaction rolled back, when it
// or the commit fails, and when the file lost its name (what was committed then is
// not kept). Nothing is written into a lost database.
template <typename Write>
static bool InTransaction(SqliteLinkStore::Connection& db, const char* what, Write write) {
    if (db.Lost()) return false;
    const auto written = [&db](bool ok) {
        if (db.health != nullptr) db.health->NoteWrite(ok);
        return ok;
    };
    if (!db.Step(db.beginImmediate)) {
        db.Failed("begin");
        return written(false);
    }
    if (write()) {
        if (db.Step(db.commit)) return written(!db.FileGone());
        db.Failed("commit");
    } else {
        db.Failed(what);
    }
    // Some errors have already rolled the transaction back.
    if (!sqlite3_get_autocommit(db.db)) db.Step(db.rollback);
    return written(false);
}

void SqliteLinkStore::WriteInserts(std::vector<PendingInsert>& group) {
    std::vector<InsertOutcome> outcomes;
    outcomes.reserve(group.size());
    bool written = false;
    {
        std::lock_guard lock(writerMutex_);
        Connection& db = *writer_;
        // A clash aborts only its own statement and the group goes on. Any other error
        // may have rolled the whole transaction back, and what followed would then
        // commit row by row: stop there and store nothing of the group.
        written = InTransaction(db, "insert", [&] {
            for (const PendingInsert& pending : group) {
                outcomes.push_back(db.InsertRow(pending.link));
                if (outcomes.back() == InsertOutcome::Failed) return false;
            }
            return true;
        });
    }
    // Without the writer's lock: what a caller does next may need it.
    for (std::size_t i = 0; i < group.size(); ++i) {
        group[i].done(written ? outcomes[i] : InsertOutcome::Failed);
    }
}

bool SqliteLinkStore::WriteVisits(const VisitCounts& visits) {
    std::lock_guard lock(writerMutex_);
    Connection& db = *writer_;
    return InTransaction(db, "visit count", [&] {
        for (const auto& [id, count] : visits) {
            StatementUse use(db.logVisits);
            use.Bind(1, std::min(count, kMaxVisits));
            use.Bind(2, id);
            if (use.Step() != SQLITE_DONE) return false;
        }
        return true;
    });
}

void SqliteLinkStore::FoldVisits() {
    std::lock_guard lock(writerMutex_);
    Connection& db = *writer_;
    std::int64_t first = 0;
    std::int64_t last = 0;
    {
        StatementUse use(db.logSpan);
        const int rc = use.Step();
        if (rc != SQLITE_ROW) {
            db.Failed("visit count fold");
            return;
        }
        if (sqlite3_column_type(use.get(), 0) == SQLITE_NULL) return;
        first = sqlite3_column_int64(use.get(), 0);
        last = sqlite3_column_int64(use.get(), 1);
    }
    if (last - first + 1 <= tuning_.foldVisitsAboveRows) return;
    // Moving counts from the log to the links and dropping them from the log happen in
    // one transaction: another instance folding at the same time can never count a
    // row twice, whatever span it read.
    const std::int64_t end = first + kFoldChunkRows - 1;
    InTransaction(db, "visit count fold", [&] {
        for (const Statement* step : {&db.foldVisits, &db.dropFolded}) {
            StatementUse use(*step);
            use.Bind(1, first);
            use.Bind(2, end);
            if (use.Step() != SQLITE_DONE) return false;
        }
        return true;
    });
}

void SqliteLinkStore::KeepVisits(const VisitCounts& visits) {
    if (stopping_) {
        // Closing: there is no later group to carry them.
        events_.Line("brenvik-shortd: database: visit counts of " + std::to_string(visits.size()) +
                     " links not written");
        return;
    }
    VisitShard& shard = ThisThreadsShard();
    std::lock_guard lock(shard.mutex);
    for (const auto& [id, count] : visits) {
        std::int64_t& kept = shard.counts[id];
        kept = SaturatingAdd(kept, count);
    }
}

SqliteLinkStore::VisitShard& SqliteLinkStore::ThisThreadsShard() {
    return visitShards_[std::hash<std::thread::id>{}(std::this_thread::get_id()) %
                        visitShards_.size()];
}

SqliteLinkStore::VisitCounts SqliteLinkStore::TakeVisits() {
    VisitCounts visits;
    for (VisitShard& shard : visitShards_) {
        std::lock_guard lock(shard.mutex);
        for (const auto& [id, count] : shard.counts) {
            std::int64_t& total = visits[id];
            total = SaturatingAdd(total, count);
        }
        shard.counts.clear();
    }
    return visits;
}

InsertOutcome SqliteLinkStore::Insert(const Link& link) {
    // Each waiting thread is woken on its own: waking all of a group's waiters on one
    // shared lock had them queue on it, and the wake-ups cost more than the writing.
    // The promise is shared, so that the writer may still be inside set_value when
    // the waiter has its outcome and returns.
    auto outcome = std::make_shared<std::promise<InsertOutcome>>();
    std::future<InsertOutcome> written = outcome->get_future();
    InsertThen(link, [outcome](InsertOutcome result) { outcome->set_value(result); });
    return written.get();
}

void SqliteLinkStore::InsertThen(const Link& link, std::function<void(InsertOutcome)> done) {
    {
        std::lock_guard lock(queueMutex_);
        if (!stopping_) {
            queue_.push_back({link, std::move(done)});
            done = nullptr;
        }
    }
    if (done) {
        done(InsertOutcome::Failed);
        return;
    }
    workArrived_.notify_one();
}

std::unique_ptr<SqliteLinkStore::Connection> SqliteLinkStore::TakeReader() {
    {
        std::unique_lock lock(readersMutex_);
        readerReturned_.wait(
            lock, [this] { return !idleReaders_.empty() || readersOpen_ < kMaxReaders; });
        if (!idleReaders_.empty()) {
            auto reader = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return reader;
        }
        ++readersOpen_;
    }
    auto reader = std::make_unique<Connection>();
    reader->events = &events_;
    reader->health = &health_;
    const bool opened = reader->Open(path_, false);
    if (!opened) ReportError(events_, reader->db, "open");
    if (!opened || reader->FileGone()) {
        reader.reset();
        std::lock_guard lock(readersMutex_);
        --readersOpen_;
        readerReturned_.notify_one();
        return nullptr;
    }
    return reader;
}

void SqliteLinkStore::ReturnReader(std::unique_ptr<Connection> reader) {
    {
        std::lock_guard lock(readersMutex_);
        idleReaders_.push_back(std::move(reader));
    }
    readerReturned_.notify_one();
}

template <typename Prepared>
LookupResult SqliteLinkStore::Lookup(Prepared Connection::*statement, std::string_view key) {
    auto reader = TakeReader();
    if (!reader) return {LookupStatus::Failed, {}};
    LookupResult result = reader->Find((*reader).*statement, key);
    ReturnReader(std::move(reader));
    return result;
}

LookupResult SqliteLinkStore::FindByAlias(std::string_view alias) {
    return Lookup(&Connection::byAlias, alias);
}

LookupResult SqliteLinkStore::FindByAliasWithoutVisits(std::string_view alias) {
    return Lookup(&Connection::withoutVisits, alias);
}

LookupResult SqliteLinkStore::FindGeneratedFor(std::string_view longUrl) {
    return Lookup(&Connection::generatedFor, longUrl);
}

LookupResult SqliteLinkStore::FindDisabledFor(std::string_view longUrl) {
    return Lookup(&Connection::disabledFor, longUrl);
}

void SqliteLinkStore::CountVisit(const Link& link) {
    VisitShard& shard = ThisThreadsShard();
    std::lock_guard lock(shard.mutex);
    ++shard.counts[link.id];
}

// Into an empty table, a large batch goes in without the indexes, which are then
// built again from the rows: one sort each, where keeping them up to date row by row
// would put every key in its own random place (an import of ten million links spent
// most of its time there). The indexes come back exactly as the schema has them.
// Runs inside the caller's transaction; commits it when done, rolls it back otherwise.
SqliteLinkStore::BulkLoad SqliteLinkStore::InsertIntoEmptyTable(Connection& db,
                                                                std::span<const Link> first,
                                                                LinkFeed& feed,
                                                                std::size_t& inserted) {
    struct Index {
        std::string name;
        std::string sql;
    };
    std::vector<Index> indexes;
    bool ok = true;
    {
        Statement list;
        ok = list.Prepare(db.db,
                          "SELECT name, sql FROM sqlite_schema WHERE type = 'index'"
                          " AND tbl_name = 'links' AND sql IS NOT NULL");
        if (ok) {
            StatementUse use(list);
            int rc;
            while ((rc = use.Step()) == SQLITE_ROW) {
                indexes.push_back({ColumnText(use.get(), 0), ColumnText(use.get(), 1)});
            }
            ok = rc == SQLITE_DONE;
        }
    }
    for (const Index& index : indexes) {
        ok = ok && db.Run("DROP INDEX \"" + index.name + "\"");
    }
    inserted = 0;
    std::optional<std::span<const Link>> batch = first;
    for (; ok && batch && !batch->empty(); batch = feed.Next()) {
        for (const Link& link : *batch) {
            ok = ok && db.InsertRow(link) == InsertOutcome::Inserted;
        }
        inserted += batch->size();
    }
    const bool fed = batch.has_value();
    ok = ok && fed;
    // The index builds sort with a helper thread.
    db.Run("PRAGMA threads = 2");
    bool unique = true;
    for (const Index& index : indexes) {
        if (!ok) break;
        ok = db.Run(index.sql);
        unique = ok || sqlite3_extended_errcode(db.db) != SQLITE_CONSTRAINT_UNIQUE;
    }
    db.Run("PRAGMA threads = 0");
    if (ok && db.Step(db.commit)) return BulkLoad::Done;
    if (unique && fed) ReportError(*db.events, db.db, "import");
    if (!sqlite3_get_autocommit(db.db)) db.Step(db.rollback);
    return unique ? BulkLoad::Failed : BulkLoad::NotUnique;
}

BatchOutcome SqliteLinkStore::InsertFeed(LinkFeed& feed) {
    BatchOutcome outcome;
    std::lock_guard lock(writerMutex_);
    Connection& db = *writer_;
    if (db.Lost()) return outcome;
    // The first batch tells a large import (the feed hands them over in blocks of many
    // thousands) from a few links.
    std::optional<std::span<const Link>> batch = feed.Next();
    if (!batch) return outcome;
    // Rows go in in the input's order, which is random for the alias index: a page
    // cache that holds the indexes keeps a large import from reading and writing
    // the same pages over and over. Back to the usual size when done.
    // And when no other connection has the database open, a large batch goes through
    // a rollback journal instead of the WAL: its pages are then written once, where
    // the WAL would take them and a checkpoint copy them again; all or nothing holds
    // either way. SQLite refuses the switch while others have the file open, and the
    // batch then goes through the WAL.
    const bool bulk = batch->size() > kBulkInsertRows;
    if (bulk) db.Run(kBulkCacheSize);
    // No waiting for the switch: while others have the file open it cannot happen.
    sqlite3_busy_timeout(db.db, 0);
    const bool journaled = bulk && db.Text("PRAGMA journal_mode = DELETE") == "delete";
    sqlite3_busy_timeout(db.db, kBusyTimeoutMs);
    if (journaled) db.walFile = {0, 0};  // gone by our own doing
    struct RestoreSettings {
        Connection& db;
        bool bulk;
        bool journaled;
        ~RestoreSettings() {
            if (bulk) db.Run(kUsualCacheSize);
            if (journaled && db.Text("PRAGMA journal_mode = WAL") != "wal") {
                ReportError(*db.events, db.db, "back to the WAL after an import");
            }
            if (journaled) db.walFile = FileIdentity(db.walPath);
        }
    } restore{db, bulk, journaled};
    if (!db.Step(db.beginImmediate)) {
        ReportError(events_, db.db, "begin");
        return outcome;
    }
    if (bulk && db.Text("SELECT count(*) FROM (SELECT 1 FROM links LIMIT 1)") == "0") {
        std::size_t inserted = 0;
        switch (InsertIntoEmptyTable(db, *batch, feed, inserted)) {
            case BulkLoad::Done:
                if (db.FileGone()) return outcome;
                outcome.inserted = inserted;
                outcome.committed = true;
                return outcome;
            case BulkLoad::Failed: return outcome;
            case BulkLoad::NotUnique:
                // Rolled back: the row by row way below finds which link it was, or
                // counts it as already present when it is the same link twice.
                feed.Rewind();
                batch = feed.Next();
                if (!batch || !db.Step(db.beginImmediate)) {
                    ReportError(events_, db.db, "begin");
                    return outcome;
                }
                break;
        }
    }
    const auto undo = [&] {
        db.Step(db.rollback);
        outcome.inserted = 0;
        outcome.alreadyPresent = 0;
        return outcome;
    };
    std::size_t index = 0;
    for (; batch && !batch->empty(); batch = feed.Next()) {
        for (const Link& link : *batch) {
            const InsertOutcome inserted = db.InsertRow(link);
            if (inserted == InsertOutcome::Clash) {
                const LookupResult existing = db.Find(db.withoutVisits, link.alias);
                if (existing.status == LookupStatus::Found &&
                    IsAlreadyPresent(existing.link, link)) {
                    ++outcome.alreadyPresent;
                    ++index;
                    continue;
                }
                outcome.clashAt = index;
            }
            if (inserted != InsertOutcome::Inserted) return undo();
            ++outcome.inserted;
            ++index;
        }
    }
    if (!batch) return undo();
    if (!db.Step(db.commit)) {
        db.Failed("commit");
        db.Step(db.rollback);
        outcome.inserted = 0;
        outcome.alreadyPresent = 0;
        return outcome;
    }
    if (db.FileGone()) {
        outcome.inserted = 0;
        outcome.alreadyPresent = 0;
        return outcome;
    }
    outcome.committed = true;
    return outcome;
}

bool SqliteLinkStore::IsHealthy() {
    if (health_.IsLost()) return false;
    {
        // A writer busy committing checks the files itself when its commit is done.
        std::unique_lock lock(writerMutex_, std::try_to_lock);
        if (lock.owns_lock() && writer_->FileGone()) return false;
    }
    if (health_.WriteFailed() && !ProbeWrite()) return false;
    auto reader = TakeReader();
    if (!reader) return false;
    const bool ok = reader->Run("SELECT count(*) FROM schema_version");
    if (!ok) reader->Failed("health check");
    ReturnReader(std::move(reader));
    return ok;
}

bool SqliteLinkStore::ProbeWrite() {
    std::lock_guard lock(writerMutex_);
    Connection& db = *writer_;
    return InTransaction(db, "health check write",
                         [&] { return db.Run("UPDATE schema_version SET version = version"); });
}

bool SqliteLinkStore::ForEachLink(const std::function<bool(const Link&)>& visit) {
    auto reader = TakeReader();
    if (!reader) return false;
    bool ok = reader->Step(reader->begin);
    if (ok) {
        StatementUse use(reader->everyLink);
        int rc;
        std::int64_t walked = 0;
        while ((rc = use.Step()) == SQLITE_ROW) {
            ++walked;
            if (!visit(ReadLinkRow(use.get()))) break;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            reader->Failed("export");
            ok = false;
        }
        // The walk follows the alias index; a damaged index page can hide rows from
        // it without any error, so the rows are counted again in the table itself.
        if (ok && rc == SQLITE_DONE) {
            const std::string stored = reader->Text("SELECT count(*) FROM links NOT INDEXED");
            if (stored != std::to_string(walked)) {
                events_.Line("brenvik-shortd: database: export: the alias index holds " +
                             std::to_string(walked) + " links, the table " +
                             (stored.empty() ? "?" : stored) + ": the database is damaged");
                ok = false;
            }
        }
    }
    reader->Step(reader->commit);
    ReturnReader(std::move(reader));
    return ok;
}

bool SqliteLinkStore::ForNewestLinks(std::size_t limit,
                                     const std::function<void(const Link&)>& visit) {
    auto reader = TakeReader();
    if (!reader) return false;
    bool ok = false;
    {
        Statement newest;
        if (newest.Prepare(reader->db, std::string("SELECT ") + kLinkColumns + kLinksWithVisits +
                                           " WHERE l.state < 2"
                                           " ORDER BY l.created_at DESC, l.id DESC LIMIT ?")) {
            StatementUse use(newest);
            use.Bind(1, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
            int rc;
            while ((rc = use.Step()) == SQLITE_ROW) visit(ReadLinkRow(use.get()));
            ok = rc == SQLITE_DONE;
        }
        if (!ok) reader->Failed("list");
    }
    ReturnReader(std::move(reader));
    return ok;
}

ChangeOutcome SqliteLinkStore::SetState(std::string_view alias, LinkState state,
                                        std::string_view reason) {
    std::lock_guard lock(writerMutex_);
    Connection& db = *writer_;
    if (db.Lost()) return ChangeOutcome::Failed;
    Statement update;
    if (!update.Prepare(
            db.db, "UPDATE links SET state = ?, state_reason = ? WHERE alias = ? AND state < 2")) {
        ReportError(events_, db.db, "change");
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
    if (db.FileGone()) return ChangeOutcome::Failed;
    return sqlite3_changes(db.db) > 0 ? ChangeOutcome::Changed : ChangeOutcome::NotFound;
}

ChangeOutcome SqliteLinkStore::Release(std::string_view alias) {
    std::lock_guard lock(writerMutex_);
    Connection& db = *writer_;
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
    if (!remove.Prepare(db.db, "DELETE FROM links WHERE id = ? AND state = 2 AND generated = 0") ||
        !keepId.Prepare(db.db, "INSERT OR IGNORE INTO released_ids (id) VALUES (?)") ||
        !forget.Prepare(db.db, "DELETE FROM visit_log WHERE link_id = ?")) {
        db.Failed("release");
        return ChangeOutcome::Failed;
    }
    int removed = 0;
    const bool released = InTransaction(db, "release", [&] {
        StatementUse removal(remove);
        removal.Bind(1, found.link.id);
        if (removal.Step() != SQLITE_DONE) return false;
        removed = sqlite3_changes(db.db);
        for (const Statement* step : {&keepId, &forget}) {
            StatementUse use(*step);
            use.Bind(1, found.link.id);
            if (use.Step() != SQLITE_DONE) return false;
        }
        return true;
    });
    if (!released) return ChangeOutcome::Failed;
    return removed > 0 ? ChangeOutcome::Changed : ChangeOutcome::NotFound;
}

StoreStats SqliteLinkStore::Stats(std::int64_t since) {
    StoreStats stats;
    auto reader = TakeReader();
    if (!reader) return stats;
    {
        Statement count;
        // Summed with saturation: a sum() past the largest int64 fails the whole query.
        if (count.Prepare(reader->db,
                          "SELECT count(*), saturating_sum(visits),"
                          " coalesce(sum(created_at >= ?), 0),"
                          " (SELECT saturating_sum(v.visits) FROM visit_log v WHERE EXISTS"
                          " (SELECT 1 FROM links l WHERE l.id = v.link_id AND l.state < 2))"
                          " FROM links WHERE state < 2")) {
            StatementUse use(count);
            use.Bind(1, since);
            if (use.Step() == SQLITE_ROW) {
                stats.links = sqlite3_column_int64(use.get(), 0);
                stats.visits = SaturatingAdd(sqlite3_column_int64(use.get(), 1),
                                             sqlite3_column_int64(use.get(), 3));
                stats.linksSince = sqlite3_column_int64(use.get(), 2);
                stats.ok = true;
            }
        }
        if (!stats.ok) reader->Failed("stats");
    }
    ReturnReader(std::move(reader));
    return stats;
}

}  // namespace brenvik
