/*
 * Imports and exports links in bulk. InsertFeed writes a feed's rows inside one transaction on a
 * pooled connection, so an import either commits whole or leaves nothing. ForEachLink walks every
 * link in alias order through a cursor on a connection of its own, handing each row to visit until
 * visit says stop.
 */
#include <algorithm>
#include <string>

#include "service/store/postgres/postgres_link_store.h"
#include "service/store/postgres/postgres_pool.h"
#include "service/store/postgres/postgres_time_limits.h"
#include "service/store/shared/row_import.h"

namespace brenvik {

BatchOutcome PostgresLinkStore::InsertFeed(LinkFeed& feed) {
    BatchOutcome outcome;
    PostgresLease connection = pool_->Borrow(Clock::now() + kOperatorTime);
    // Only the borrow is bounded; once the connection is held, the import's statements run with no
    // deadline, however long the feed is.
    if (connection) connection->deadline = Clock::time_point::max();
    if (!connection) return outcome;
    if (!Succeeded(connection->Run("import", "BEGIN"))) return outcome;
    const bool allIn = InsertRowByRow(
        feed.Next(), feed, [&](const Link& link) { return connection->InsertRow(link); },
        [&](std::string_view alias) { return connection->Find("by_alias", alias); }, outcome);
    if (!allIn) {
        connection->Run("import", "ROLLBACK");
        return outcome;
    }
    // After a failed commit none of the rows remain, so the counts are cleared and committed stays
    // unset.
    if (!Succeeded(connection->Run("import", "COMMIT"))) {
        outcome.inserted = 0;
        outcome.alreadyPresent = 0;
        return outcome;
    }
    outcome.committed = true;
    return outcome;
}

bool PostgresLinkStore::ForEachLink(const std::function<bool(const Link&)>& visit) {
    // A cursor in a read-only transaction reads from one snapshot a page at a time, on a
    // connection of its own without the request path's time limits, so that neither
    // the table's size nor the reader's pace cuts the walk short.
    std::string error;
    const OwnedConnection conn = ConnectWithoutTimeLimits(uri_, error);
    // Each fetch takes at least one row, so a page size of 0 still moves the cursor forward.
    const std::size_t pageRows = std::max<std::size_t>(limits_.exportPageRows, 1);
    const std::string fetch =
        "FETCH FORWARD " + std::to_string(pageRows) + " FROM links_in_alias_order";
    bool ok = conn &&
              Execute(conn.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error) &&
              Execute(conn.get(),
                      "DECLARE links_in_alias_order NO SCROLL CURSOR FOR SELECT " +
                          PostgresLinkColumns() + " FROM links ORDER BY alias COLLATE \"C\"",
                      error);
    for (bool more = ok; more;) {
        const Result page = Execute(conn.get(), fetch, error);
        if (!page) {
            ok = false;
            break;
        }
        const int rows = PQntuples(page.get());
        for (int row = 0; row < rows && more; ++row) more = visit(ReadLinkRow(page.get(), row));
        // A short page means the cursor is spent; for example, 320 rows against a page of 500 ends
        // the walk. A visit returning false also ends the walk, and the call still returns true.
        more = more && static_cast<std::size_t>(rows) == pageRows;
    }
    if (!ok) ReportError(log_, "export", error.c_str());
    return ok;
}

}  // namespace brenvik
