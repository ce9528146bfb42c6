// The store's creates: queued for the shared group writer, whose thread commits each
// group in one transaction on the writing connection.

#include <algorithm>
#include <future>
#include <memory>

#include "service/store/sqlite/sqlite_connection.h"
#include "service/store/sqlite/sqlite_link_store.h"

namespace brenvik {

void SqliteLinkStore::WriteGroup(std::span<const QueuedInsert> group,
                                 std::span<InsertOutcome> outcomes) {
    // The writer's lock is let go before the group is answered: what a caller does next
    // may need it.
    std::lock_guard lock(writerMutex_);
    SqliteConnection& db = *writer_;
    // A clash aborts only its own statement and the group goes on. Any other error may
    // have rolled the whole transaction back, and what followed would then commit row
    // by row: stop there and store nothing of the group.
    const bool written = InTransaction(db, "insert", [&] {
        for (std::size_t i = 0; i < group.size(); ++i) {
            outcomes[i] = db.InsertRow(group[i].link);
            if (outcomes[i] == InsertOutcome::Failed) return false;
        }
        return true;
    });
    if (!written) std::fill(outcomes.begin(), outcomes.end(), InsertOutcome::Failed);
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
    inserts_->Add(link, std::move(done));
}

}  // namespace brenvik
