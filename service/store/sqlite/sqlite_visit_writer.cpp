// Visit counts written on the group writer's beat, between groups of creates and on
// the same connection, and the visit log folded into the links.

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "service/store/sqlite/sqlite_connection.h"
#include "service/store/sqlite/sqlite_link_store.h"

namespace brenvik {

namespace {

// Visit counts are appended to visit_log, a table without indexes read together
// with the links, and folded into links.visits a chunk at a time once the log is
// long. Adding counts in place would write one page of the big table per visited
// link every second: with millions of links that is a page per visit. The log's
// pages fill one after another, so a second of visits costs a few pages.
// A chunk of 5,000 rows updates as many links at random places in the table, which
// takes the writer a fraction of a second, so creates never wait long behind it.
constexpr std::int64_t kFoldChunkRows = 5000;

}  // namespace

void SqliteLinkStore::FlushVisits(bool closing) {
    const VisitCounts visits = visits_.Take();
    if (visits.empty()) return;
    if (WriteVisits(visits)) {
        FoldVisits();
    } else if (closing) {
        // There is no later beat to carry them.
        events_.Line("brenvik-shortd: database: visit counts of " + std::to_string(visits.size()) +
                     " links not written");
    } else {
        visits_.Keep(visits);
    }
}

bool SqliteLinkStore::WriteVisits(const VisitCounts& visits) {
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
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
    SqliteConnection& db = *writer_;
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

}  // namespace brenvik
