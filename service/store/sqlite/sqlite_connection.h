#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "service/core/event_log.h"
#include "service/core/link.h"
#include "service/store/shared/store_health.h"
#include "service/store/sqlite/sqlite_statement.h"

namespace brenvik {

// SQLite waits this long for another connection's lock before a statement fails.
inline constexpr int kBusyTimeoutMs = 5000;

// A link with all its visits, those folded into its row and those still in the visit
// log: the select list (columns as LinkColumn has them) and the tables it reads.
std::string LinkColumnsWithLoggedVisits();
inline constexpr const char* kLinksWithLoggedVisits =
    " FROM links l LEFT JOIN (SELECT link_id, sum(visits) AS n FROM visit_log GROUP BY link_id) v"
    " ON v.link_id = l.id";

// The link in the current row of a statement that selects LinkColumns.
Link ReadLinkRow(sqlite3_stmt* stmt);

// Says in the event log that a call on `db` failed, and SQLite's reason.
void ReportError(EventLog& events, sqlite3* db, const char* what);

// The file at `path` as (device, inode); {0, 0} when there is none.
std::pair<dev_t, ino_t> FileIdentity(const std::string& path);

// PRAGMA quick_check over a connection of its own: every page and record, but not
// whether each index matches its table row for row, which takes several times as
// long. True for a sound database and for none at all (a new one is made); false,
// with `error` saying what is wrong, otherwise.
bool CheckDatabase(const std::string& path, std::string& error);

// One connection to the store's database with the statements the store runs on it,
// prepared once. Used by one thread at a time.
class SqliteConnection {
public:
    // `events` hears of failures, `health` (when given) of damage and of the file
    // lost; both outlive the connection.
    explicit SqliteConnection(EventLog& events, StoreHealth* health = nullptr)
        : events_(events), health_(health) {}
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Only the writer makes the file; everyone else needs it there, and a reader
    // making a fresh empty file at the path of one removed would hide the loss.
    // The writer also brings the schema up to date. False when the file cannot be
    // opened or set up; db() then tells why.
    bool Open(const std::string& path, bool isWriter, bool checkpoints = true);

    // The writer is opened before there is a store whose health it could tell.
    void TellHealth(StoreHealth& health) { health_ = &health; }

    sqlite3* db() const { return db_; }
    EventLog& events() const { return events_; }
    StoreHealth* health() const { return health_; }

    // Runs a statement that returns no data we need (pragmas and schema).
    bool Run(const std::string& sql);
    // The first column of the first row a statement returns ("" when none).
    std::string Text(const std::string& sql);
    bool Step(const Statement& statement);

    // Reports a failed statement; damage to the file makes the store lose the database.
    void Failed(const char* what);
    // Whether the database file or its WAL lost its name since this connection opened
    // it: the store then loses the database. What a lost WAL holds is copied into the
    // database file first, which still has its name, so that links acknowledged before
    // the loss survive a restart.
    bool FileGone();
    // Watches the WAL the connection has open from now on.
    void WatchWal(const std::string& path);
    // Stops watching the WAL while it is gone by the store's own doing (an import
    // through a rollback journal), and watches it again once it is back.
    void PauseWalWatch() { walFile_ = {0, 0}; }
    void ResumeWalWatch() { walFile_ = FileIdentity(walPath_); }
    bool Lost() const { return health_ != nullptr && health_->IsLost(); }

    InsertOutcome InsertRow(const Link& link);
    // Not found is only believed of a database not known to be damaged or gone.
    LookupResult Find(const Statement& statement, std::string_view key);

    Statement begin, beginImmediate, commit, rollback;
    Statement insert, byAlias, withoutVisits, generatedFor, disabledFor, logVisits, everyLink;
    Statement logSpan, foldVisits, dropFolded;

private:
    bool Prepare();

    sqlite3* db_ = nullptr;
    EventLog& events_;
    StoreHealth* health_;  // none while the store is being opened
    // The writer's WAL as it opened it, which SQLite's own check leaves out ({0, 0}:
    // not watched).
    std::string walPath_;
    std::pair<dev_t, ino_t> walFile_{0, 0};
};

// Runs `write` in one transaction; false, with the transaction rolled back, when it
// or the commit fails, and when the file lost its name (what was committed then is
// not kept). Nothing is written into a lost database.
template <typename Write>
bool InTransaction(SqliteConnection& db, const char* what, Write write) {
    if (db.Lost()) return false;
    const auto written = [&db](bool ok) {
        if (db.health() != nullptr) db.health()->NoteWrite(ok);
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
    if (!sqlite3_get_autocommit(db.db())) db.Step(db.rollback);
    return written(false);
}

}  // namespace brenvik
