#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/core/event_log.h"
#include "service/store/postgres/postgres_connection.h"
#include "service/store/postgres/postgres_link_store.h"

namespace brenvik {

class PostgresPool;

// A borrowed connection, given back to the pool (or dropped when broken) at the end.
class PostgresLease {
public:
    PostgresLease(PostgresPool* pool, std::unique_ptr<PostgresConnection> connection)
        : pool_(pool), connection_(std::move(connection)) {}
    ~PostgresLease();
    PostgresLease(PostgresLease&&) = default;
    PostgresLease(const PostgresLease&) = delete;
    PostgresLease& operator=(const PostgresLease&) = delete;

    explicit operator bool() const { return connection_ != nullptr; }
    PostgresConnection* operator->() const { return connection_.get(); }
    PostgresConnection& operator*() const { return *connection_; }

private:
    PostgresPool* pool_;
    std::unique_ptr<PostgresConnection> connection_;
};

// The request path's connections: at most `limits.connections` open, each borrowed by
// one call at a time. After a failed attempt to connect, further attempts are refused
// for a moment, so that an unreachable database makes requests fail fast.
class PostgresPool {
public:
    using Clock = std::chrono::steady_clock;

    PostgresPool(std::string uri, const PostgresLimits& limits, EventLog& log);

    // A connection ready for statements (prepared unless `error` is given, as Open
    // does before the schema exists); null when it cannot be had by `deadline`.
    std::unique_ptr<PostgresConnection> Connect(Clock::time_point deadline, std::string* error);
    // A connection whose statements must be answered by `deadline`; empty when none
    // is free by then or connecting fails.
    PostgresLease Borrow(Clock::time_point deadline);
    // Counts `connection`, opened with Connect, as one of the pool's, idle.
    void Adopt(std::unique_ptr<PostgresConnection> connection);
    void GiveBack(std::unique_ptr<PostgresConnection> connection);
    // Closes connections idle longer than limits.idleClose, all but the last one used.
    void CloseIdleConnections();

    // Runs `attempt` on a connection borrowed until `deadline`, and once more on a fresh
    // one when it did not finish because its connection broke (a server restarted, a
    // connection that died while idle), so that the store recovers by itself when the
    // database returns. `attempt(connection)` says whether it finished: succeeded, or
    // failed for a reason another connection would not change. False when no
    // connection could be had or neither try finished.
    template <typename Attempt>
    bool RetryOnce(Clock::time_point deadline, Attempt attempt) {
        for (int tries = 0; tries < 2; ++tries) {
            PostgresLease connection = Borrow(deadline);
            if (!connection) return false;
            if (attempt(*connection)) return true;
            if (!connection->broken) return false;
        }
        return false;
    }

private:
    const std::string uri_;
    const PostgresLimits limits_;
    EventLog& log_;

    std::mutex mutex_;
    std::condition_variable connectionReturned_;
    std::vector<std::unique_ptr<PostgresConnection>> idle_;
    std::size_t open_ = 0;  // borrowed plus idle
    Clock::time_point refuseConnectsUntil_{};
};

}  // namespace brenvik
