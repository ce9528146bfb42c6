// The store's import: a large batch into an empty table without its indexes, anything
// else row by row, all or nothing either way.

#include <sqlite3.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service/store/shared/row_import.h"
#include "service/store/sqlite/sqlite_connection.h"
#include "service/store/sqlite/sqlite_link_store.h"

namespace brenvik {

namespace {

// A batch larger than this gets a page cache of up to 1 GiB while it is written, and
// a rollback journal when it can.
constexpr std::size_t kBulkInsertRows = 10000;
constexpr const char* kBulkCacheSize = "PRAGMA cache_size = -1048576";
constexpr const char* kUsualCacheSize = "PRAGMA cache_size = -2000";

enum class BulkLoad { Done, Failed, NotUnique };

// Into an empty table, a large batch goes in without the indexes, which are then
// built again from the rows: one sort each, where keeping them up to date row by row
// would put every key in its own random place (an import of ten million links spent
// most of its time there). The indexes come back exactly as the schema has them.
// Runs inside the caller's transaction; commits it when done, rolls it back otherwise.
BulkLoad InsertIntoEmptyTable(SqliteConnection& db, std::span<const Link> first, LinkFeed& feed,
                              std::size_t& inserted) {
    struct Index {
        std::string name;
        std::string sql;
    };
    std::vector<Index> indexes;
    bool ok = true;
    {
        Statement list;
        ok = list.Prepare(db.db(),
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
        unique = ok || sqlite3_extended_errcode(db.db()) != SQLITE_CONSTRAINT_UNIQUE;
    }
    db.Run("PRAGMA threads = 0");
    if (ok && db.Step(db.commit)) return BulkLoad::Done;
    if (unique && fed) ReportError(db.events(), db.db(), "import");
    if (!sqlite3_get_autocommit(db.db())) db.Step(db.rollback);
    return unique ? BulkLoad::Failed : BulkLoad::NotUnique;
}

}  // namespace

BatchOutcome SqliteLinkStore::InsertFeed(LinkFeed& feed) {
    BatchOutcome outcome;
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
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
    sqlite3_busy_timeout(db.db(), 0);
    const bool journaled = bulk && db.Text("PRAGMA journal_mode = DELETE") == "delete";
    sqlite3_busy_timeout(db.db(), kBusyTimeoutMs);
    if (journaled) db.PauseWalWatch();  // gone by our own doing
    struct RestoreSettings {
        SqliteConnection& db;
        bool bulk;
        bool journaled;
        ~RestoreSettings() {
            if (bulk) db.Run(kUsualCacheSize);
            if (journaled && db.Text("PRAGMA journal_mode = WAL") != "wal") {
                ReportError(db.events(), db.db(), "back to the WAL after an import");
            }
            if (journaled) db.ResumeWalWatch();
        }
    } restore{db, bulk, journaled};
    if (!db.Step(db.beginImmediate)) {
        ReportError(events_, db.db(), "begin");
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
                    ReportError(events_, db.db(), "begin");
                    return outcome;
                }
                break;
        }
    }
    const bool allIn = InsertRowByRow(
        batch, feed, [&db](const Link& link) { return db.InsertRow(link); },
        [&db](std::string_view alias) { return db.Find(db.withoutVisits, alias); }, outcome);
    if (!allIn) {
        db.Step(db.rollback);
        return outcome;
    }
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

}  // namespace brenvik
