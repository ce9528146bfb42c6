// The store's group-commit writer: creates from all request threads queue up for one
// thread, which commits each group in one transaction, and the visit counts written
// on its beat.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "service/store/sqlite/sqlite_connection.h"
#include "service/store/sqlite/sqlite_link_store.h"

namespace brenvik {

namespace {

constexpr auto kVisitFlushInterval = std::chrono::seconds(1);

// Visit counts are appended to visit_log, a table without indexes read together
// with the links, and folded into links.visits a chunk at a time once the log is
// long. Adding counts in place would write one page of the big table per visited
// link every second: with millions of links that is a page per visit. The log's
// pages fill one after another, so a second of visits costs a few pages.
// A chunk of 5,000 rows updates as many links at random places in the table, which
// takes the writer a fraction of a second, so creates never wait long behind it.
constexpr std::int64_t kFoldChunkRows = 5000;

}  // namespace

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
            visits = visits_.Take();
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

void SqliteLinkStore::WriteInserts(std::vector<PendingInsert>& group) {
    std::vector<InsertOutcome> outcomes;
    outcomes.reserve(group.size());
    bool written = false;
    {
        std::lock_guard lock(writerMutex_);
        SqliteConnection& db = *writer_;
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

void SqliteLinkStore::KeepVisits(const VisitCounts& visits) {
    if (stopping_) {
        // Closing: there is no later group to carry them.
        events_.Line("brenvik-shortd: database: visit counts of " + std::to_string(visits.size()) +
                     " links not written");
        return;
    }
    visits_.Keep(visits);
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

}  // namespace brenvik
