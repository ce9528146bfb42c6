#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "service/store/postgres/postgres_link_store.h"
#include "service/store/postgres/postgres_pool.h"

namespace brenvik {

namespace {

// Visit counts are written on this beat, each flush given up when not done by the next.
constexpr auto kVisitFlushInterval = std::chrono::seconds(1);

}  // namespace

void PostgresLinkStore::CountVisit(const Link& link) {
    std::lock_guard lock(visitsMutex_);
    AddVisits(pendingVisits_, link.id);
}

PostgresLinkStore::VisitsWritten PostgresLinkStore::WriteVisits(const VisitCounts& visits,
                                                                Clock::time_point deadline) {
    PostgresLease connection = pool_->Borrow(deadline);
    if (!connection) return VisitsWritten::No;
    // Locked in id order, the same on every instance: two flushes of the same links
    // wait for each other instead of deadlocking.
    std::vector<std::pair<std::int64_t, std::int64_t>> rows(visits.begin(), visits.end());
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> numbers;
    numbers.reserve(2 * rows.size());
    std::vector<std::string_view> ids, counts;
    for (const auto& [id, count] : rows) {
        ids.push_back(numbers.emplace_back(std::to_string(id)));
        counts.push_back(numbers.emplace_back(std::to_string(count)));
    }
    const std::string idArray = ArrayLiteral(ids), countArray = ArrayLiteral(counts);
    if (!Succeeded(connection->Run("visit count", "BEGIN"))) return VisitsWritten::No;
    if (!Succeeded(connection->RunPrepared("visit count", "lock_visited", {&idArray})) ||
        !Succeeded(connection->RunPrepared("visit count", "add_visits", {&idArray, &countArray}))) {
        if (!connection->broken) connection->Run("visit count", "ROLLBACK");
        return VisitsWritten::No;
    }
    const Result committed = connection->Run("visit count", "COMMIT");
    if (Succeeded(committed)) return VisitsWritten::Yes;
    // A commit sent but not answered may have been applied: adding the counts again
    // could count them twice.
    return committed ? VisitsWritten::No : VisitsWritten::Unknown;
}

void PostgresLinkStore::RunVisitWriter() {
    std::unique_lock lock(visitsMutex_);
    auto next = Clock::now() + kVisitFlushInterval;
    while (true) {
        visitWriterWake_.wait_until(lock, next, [this] { return stopping_; });
        const bool last = stopping_;
        // On a fixed beat: a flush that stalls is given up when the next is due, so
        // that counts wait at most two beats for the database.
        const auto deadline = std::max(next, Clock::now()) + kVisitFlushInterval;
        next = deadline;
        VisitCounts visits;
        visits.swap(pendingVisits_);
        if (!visits.empty()) {
            lock.unlock();
            const VisitsWritten written = WriteVisits(visits, last ? RequestDeadline() : deadline);
            NoteOutcome(writes_, written == VisitsWritten::Yes);
            lock.lock();
            if (written == VisitsWritten::Unknown) {
                ReportError(log_, "visit count", "the database did not confirm; counts dropped");
            } else if (written == VisitsWritten::No) {
                if (last) {
                    ReportError(log_, "visit count", "the database is unreachable; counts dropped");
                } else {
                    AddVisits(pendingVisits_, visits);
                }
            }
        }
        if (last) return;
        lock.unlock();
        pool_->CloseIdleConnections();
        lock.lock();
    }
}

}  // namespace brenvik
