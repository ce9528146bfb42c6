#include "service/store/sqlite/sqlite_connection.h"

#include <sys/stat.h>

#include <cstdint>

#include "service/store/shared/link_columns.h"
#include "service/store/sqlite/sqlite_schema.h"

namespace brenvik {

namespace {

// Reader connections get a page cache that holds the upper levels of the alias index
// and the table for ten million links, so a look-up reads about one page per tree
// from the file (the reader pool caps how many there are).
constexpr const char* kReaderCacheSize = "PRAGMA cache_size = -8192";
constexpr const char* kWriterCacheSize = "PRAGMA cache_size = -32768";

// Counts read from SQLite stop at kMaxVisits: SQLite turns an int64 sum that
// overflows into a real, which min() brings back.
constexpr const char* kMaxVisitsSql = "9007199254740991";
static_assert(kMaxVisits == 9007199254740991);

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

}  // namespace

std::string LinkColumnsWithLoggedVisits() {
    return LinkColumns("l.",
                       std::string("min(l.visits + coalesce(v.n, 0), ") + kMaxVisitsSql + ")");
}

Link ReadLinkRow(sqlite3_stmt* stmt) {
    Link link;
    link.alias = ColumnText(stmt, kAliasColumn);
    link.longUrl = ColumnText(stmt, kLongUrlColumn);
    link.generated = sqlite3_column_int64(stmt, kGeneratedColumn) != 0;
    link.createdAt = sqlite3_column_int64(stmt, kCreatedAtColumn);
    link.visits = sqlite3_column_int64(stmt, kVisitsColumn);
    link.state = static_cast<LinkState>(sqlite3_column_int(stmt, kStateColumn));
    link.stateReason = ColumnText(stmt, kStateReasonColumn);
    link.id = sqlite3_column_int64(stmt, kIdColumn);
    return link;
}

void ReportError(EventLog& events, sqlite3* db, const char* what) {
    events.Line(std::string("brenvik-shortd: database: ") + what + ": " +
                (db ? sqlite3_errmsg(db) : "out of memory"));
}

std::pair<dev_t, ino_t> FileIdentity(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return {0, 0};
    return {status.st_dev, status.st_ino};
}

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

SqliteConnection::~SqliteConnection() {
    // Statements are finalized by their own destructors, which run after this body:
    // close_v2 defers the close until the last one is gone.
    sqlite3_close_v2(db_);
}

bool SqliteConnection::Run(const std::string& sql) {
    Statement statement;
    if (!statement.Prepare(db_, sql)) return false;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

std::string SqliteConnection::Text(const std::string& sql) {
    Statement statement;
    if (!statement.Prepare(db_, sql) || sqlite3_step(statement.get()) != SQLITE_ROW) return {};
    const auto* text = sqlite3_column_text(statement.get(), 0);
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool SqliteConnection::Step(const Statement& statement) {
    StatementUse use(statement);
    return use.Step() == SQLITE_DONE;
}

void SqliteConnection::Failed(const char* what) {
    ReportError(events_, db_, what);
    if (health_ != nullptr && db_ != nullptr && IsDamage(sqlite3_extended_errcode(db_))) {
        health_->NoteLost(std::string("the database is damaged (") + what + ": " +
                          sqlite3_errmsg(db_) + ")");
    }
}

bool SqliteConnection::FileGone() {
    const char* lost = nullptr;
    if (DatabaseMoved(db_)) {
        lost = "the database file was removed or renamed";
    } else if (walFile_.second != 0 && FileIdentity(walPath_) != walFile_) {
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lost = "the database's WAL file was removed or renamed";
    }
    if (lost == nullptr) return false;
    if (health_ != nullptr) health_->NoteLost(lost);
    return true;
}

void SqliteConnection::WatchWal(const std::string& path) {
    walPath_ = path + "-wal";
    walFile_ = FileIdentity(walPath_);
}

bool SqliteConnection::Open(const std::string& path, bool isWriter, bool checkpoints) {
    const int create = isWriter ? SQLITE_OPEN_CREATE : 0;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (!checkpoints) {
        // Neither at a commit (SQLite's own automatic checkpoint) nor at the close.
        sqlite3_wal_autocheckpoint(db_, 0);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    sqlite3_create_function_v2(db_, "saturating_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                               nullptr, nullptr, SaturatingSumStep, SaturatingSumFinal, nullptr);
    // FULL: the WAL is synced at every commit, so an acknowledged link is on disk,
    // not only in the kernel's cache (NORMAL would survive kill -9 but not a power cut).
    if (!Run("PRAGMA journal_mode = WAL") || !Run("PRAGMA synchronous = FULL")) return false;
    if (isWriter && !UpgradeSqliteSchema(*this)) return false;
    if (!Run(isWriter ? kWriterCacheSize : kReaderCacheSize)) return false;
    return Prepare();
}

bool SqliteConnection::Prepare() {
    const std::string plain = LinkColumns();
    const std::string withLoggedVisits =
        std::string(
            "min(visits + coalesce((SELECT sum(v.visits) FROM visit_log v"
            " WHERE v.link_id = links.id), 0), ") +
        kMaxVisitsSql + ")";
    // The id is one past the highest ever given, released links' included: SQLite's
    // own choice (one past the highest in the table) would give a released link's id
    // again.
    const std::string insertRow =
        "INSERT INTO links (id, " + std::string(kStoredLinkColumns) +
        ") VALUES (max(coalesce((SELECT max(id) FROM links), 0),"
        " coalesce((SELECT max(id) FROM released_ids), 0)) + 1, ?, ?, ?, ?, ?, ?, ?)";
    return begin.Prepare(db_, "BEGIN") && beginImmediate.Prepare(db_, "BEGIN IMMEDIATE") &&
           commit.Prepare(db_, "COMMIT") && rollback.Prepare(db_, "ROLLBACK") &&
           insert.Prepare(db_, insertRow) &&
           // One link: its logged visits in one pass over the log.
           byAlias.Prepare(db_, "SELECT " + LinkColumns("", withLoggedVisits) +
                                    " FROM links WHERE alias = ?") &&
           withoutVisits.Prepare(db_, "SELECT " + plain + " FROM links WHERE alias = ?") &&
           generatedFor.Prepare(db_, "SELECT " + plain +
                                         " FROM links WHERE long_url = ? AND generated = 1 AND " +
                                         std::string(kNotDeletedSql)) &&
           disabledFor.Prepare(
               db_, "SELECT " + plain + " FROM links WHERE long_url = ? AND state = 1 LIMIT 1") &&
           logVisits.Prepare(db_, "INSERT INTO visit_log (visits, link_id) VALUES (?, ?)") &&
           // Two subqueries: SQLite reads min() or max() alone from the end of the
           // table, but both in one query by a scan of the whole log.
           logSpan.Prepare(db_,
                           "SELECT (SELECT min(rowid) FROM visit_log),"
                           " (SELECT max(rowid) FROM visit_log)") &&
           // The chunk is summed once, then each sum finds its link by the alias
           // index (a correlated sum would read the chunk once per link).
           foldVisits.Prepare(db_, std::string("UPDATE links SET visits = min(visits + f.n, ") +
                                       kMaxVisitsSql +
                                       ") FROM (SELECT link_id, sum(visits) AS n FROM visit_log"
                                       " WHERE rowid BETWEEN ?1 AND ?2 GROUP BY link_id) AS f"
                                       " WHERE links.id = f.link_id") &&
           dropFolded.Prepare(db_, "DELETE FROM visit_log WHERE rowid BETWEEN ?1 AND ?2") &&
           everyLink.Prepare(db_, "SELECT " + LinkColumnsWithLoggedVisits() +
                                      kLinksWithLoggedVisits + " ORDER BY l.alias");
}

InsertOutcome SqliteConnection::InsertRow(const Link& link) {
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

LookupResult SqliteConnection::Find(const Statement& statement, std::string_view key) {
    StatementUse use(statement);
    use.Bind(1, key);
    const int rc = use.Step();
    if (rc == SQLITE_ROW) return {LookupStatus::Found, ReadLinkRow(use.get())};
    if (rc == SQLITE_DONE && !(health_ != nullptr && health_->IsLost())) {
        return {LookupStatus::NotFound, {}};
    }
    if (rc != SQLITE_DONE) Failed("lookup");
    return {LookupStatus::Failed, {}};
}

}  // namespace brenvik
