#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "service/store/postgres/postgres_link_store.h"
#include "service/store/postgres/postgres_pool.h"

namespace brenvik {

namespace {

// How long a create's row may wait on another session's lock once its group has lost
// to one and the rows are written one at a time.
constexpr const char* kRowLockWait = "SET lock_timeout = 250";

}  // namespace

void PostgresLinkStore::WriteGroup(std::span<const QueuedInsert> group,
                                   std::span<InsertOutcome> outcomes) {
    // A create whose caller has waited its whole time already is answered without a write.
    const auto now = Clock::now();
    std::vector<PendingRow> pending(group.size());
    std::vector<PendingRow*> rows;
    for (std::size_t i = 0; i < group.size(); ++i) {
        pending[i].link = &group[i].link;
        pending[i].deadline = group[i].addedAt + limits_.requestTime;
        if (pending[i].deadline > now) rows.push_back(&pending[i]);
    }
    const auto answer = [&] {
        for (std::size_t i = 0; i < group.size(); ++i) outcomes[i] = pending[i].outcome;
    };
    if (rows.empty()) return answer();
    // In one order on every instance, so that two writing the same addresses at once
    // take their locks alike instead of deadlocking.
    std::sort(rows.begin(), rows.end(), [](const PendingRow* a, const PendingRow* b) {
        return std::tie(a->link->longUrl, a->link->alias) <
               std::tie(b->link->longUrl, b->link->alias);
    });
    // The group has the time of its latest create: those that waited in the queue
    // for the group before it may answer that much later, so that a group is never
    // given up for the sake of one create that has nearly waited its time.
    const auto latest = std::max_element(
        rows.begin(), rows.end(),
        [](const PendingRow* a, const PendingRow* b) { return a->deadline < b->deadline; });
    if (WriteRows(rows, (*latest)->deadline) == RowsWritten::Contended && rows.size() > 1) {
        WriteOneByOne(rows);
    }
    answer();
}

void PostgresLinkStore::WriteOneByOne(std::span<PendingRow* const> rows) {
    // A deadlock, a lock wait given up or a serialization failure: a row may wait on
    // another session's, and the rest must not fail with it. One at a time, each
    // statement holds one row's lock only, and a row still waiting after a moment is
    // the stuck one: it fails, the others go through.
    const auto latest = std::max_element(
        rows.begin(), rows.end(),
        [](const PendingRow* a, const PendingRow* b) { return a->deadline < b->deadline; });
    PostgresLease connection = pool_->Borrow((*latest)->deadline);
    if (!connection) return NoteOutcome(writes_, false);
    if (!Succeeded(connection->Run("insert", kRowLockWait))) return NoteOutcome(writes_, false);
    for (PendingRow* pending : rows) {
        if (Clock::now() >= pending->deadline) continue;
        connection->deadline = pending->deadline;
        pending->outcome = connection->InsertRow(*pending->link);
        if (connection->broken) return NoteOutcome(writes_, false);
    }
    connection->deadline = (*latest)->deadline;
    if (!Succeeded(connection->Run("insert", "RESET lock_timeout"))) connection->broken = true;
    NoteOutcome(writes_, !connection->broken);
}

PostgresLinkStore::RowsWritten PostgresLinkStore::WriteRows(std::span<PendingRow* const> rows,
                                                            Clock::time_point deadline) {
    std::vector<std::string_view> aliases, longUrls, generated, createdAt, visits, states, reasons;
    std::vector<std::string> numbers;  // owns the numbers' text
    numbers.reserve(rows.size() * 3);  // no reallocation: the views point into it
    for (const PendingRow* pending : rows) {
        const Link& link = *pending->link;
        aliases.push_back(link.alias);
        longUrls.push_back(link.longUrl);
        generated.push_back(link.generated ? "t" : "f");
        createdAt.push_back(numbers.emplace_back(std::to_string(link.createdAt)));
        visits.push_back(numbers.emplace_back(std::to_string(link.visits)));
        states.push_back(numbers.emplace_back(std::to_string(static_cast<int>(link.state))));
        reasons.push_back(link.stateReason);
    }
    const std::string params[] = {ArrayLiteral(aliases),   ArrayLiteral(longUrls),
                                  ArrayLiteral(generated), ArrayLiteral(createdAt),
                                  ArrayLiteral(visits),    ArrayLiteral(states),
                                  ArrayLiteral(reasons)};
    // A retry after a lost connection is safe: rows the first try did commit now
    // clash with themselves, and the caller's look-up finds the same link.
    RowsWritten written = RowsWritten::Failed;
    pool_->RetryOnce(deadline, [&](PostgresConnection& connection) {
        const Result result = connection.RunPrepared(
            "insert", "insert_many",
            {&params[0], &params[1], &params[2], &params[3], &params[4], &params[5], &params[6]});
        // Lost to another session's locks: a matter of these rows, not of the database.
        if (!Succeeded(result)) {
            if (IsContention(result.get())) written = RowsWritten::Contended;
            return written == RowsWritten::Contended;
        }
        // The rows written come back; every other one clashed (with a row there
        // before, or with an earlier one of this group).
        std::unordered_multimap<std::string_view, int> returned;
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            returned.emplace(
                std::string_view(PQgetvalue(result.get(), row, 0),
                                 static_cast<std::size_t>(PQgetlength(result.get(), row, 0))),
                row);
        }
        for (PendingRow* pending : rows) {
            const Link& link = *pending->link;
            pending->outcome = InsertOutcome::Clash;
            auto [match, end] = returned.equal_range(link.alias);
            for (; match != end; ++match) {
                const int row = match->second;
                if (Text(result.get(), row, 1) == link.longUrl &&
                    (PQgetvalue(result.get(), row, 2)[0] == 't') == link.generated) {
                    pending->outcome = InsertOutcome::Inserted;
                    returned.erase(match);  // a twin later in the group clashed
                    break;
                }
            }
        }
        written = RowsWritten::Done;
        return true;
    });
    if (written != RowsWritten::Contended) NoteOutcome(writes_, written == RowsWritten::Done);
    return written;
}

}  // namespace brenvik
