#include "service/store/postgres/postgres_pool.h"

#include <poll.h>

#include <iterator>
#include <utility>

namespace brenvik {

namespace {

// After a failed attempt to connect, requests fail at once for this long instead of
// each waiting for its own attempt.
constexpr auto kConnectBackoff = std::chrono::seconds(1);

}  // namespace

PostgresLease::~PostgresLease() {
    if (connection_) pool_->GiveBack(std::move(connection_));
}

PostgresPool::PostgresPool(std::string uri, const PostgresLimits& limits, EventLog& log)
    : uri_(std::move(uri)), limits_(limits), log_(log) {}

std::unique_ptr<PostgresConnection> PostgresPool::Connect(Clock::time_point deadline,
                                                          std::string* error) {
    // Ours first, then whatever the URI says, then what the store's guarantees rest on.
    // A lock wait ends well inside a request's time, leaving room to write a group's
    // rows again one at a time.
    const char* keywords[] = {"connect_timeout",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              "application_name",
                              "dbname",
                              "client_encoding",
                              "options",
                              nullptr};
    const char* values[] = {
        "3",
        "1",
        "5",
        "2",
        "2",
        "5000",
        "brenvik-shortd",
        uri_.c_str(),
        "UTF8",
        "-c synchronous_commit=on -c statement_timeout=5000 -c client_min_messages=warning"
        " -c lock_timeout=1000",
        nullptr};
    auto connection = std::make_unique<PostgresConnection>(log_);
    connection->deadline = deadline;
    const auto fail = [&](const char* message) -> std::unique_ptr<PostgresConnection> {
        if (error) *error = message;
        ReportError(log_, "connect", message);
        return nullptr;
    };
    // Step by step, so that a server that accepts but never answers cannot hold the
    // caller past its deadline.
    connection->conn = PQconnectStartParams(keywords, values, 1);
    if (connection->conn == nullptr) return fail("out of memory");
    PostgresPollingStatusType progress = PGRES_POLLING_WRITING;
    while (progress != PGRES_POLLING_OK) {
        if (PQstatus(connection->conn) == CONNECTION_BAD || progress == PGRES_POLLING_FAILED) {
            return fail(PQerrorMessage(connection->conn));
        }
        if (!connection->WaitFor(progress == PGRES_POLLING_READING ? POLLIN : POLLOUT)) {
            return fail("the server did not answer in time");
        }
        progress = PQconnectPoll(connection->conn);
    }
    if (PQsetnonblocking(connection->conn, 1) != 0) return fail(PQerrorMessage(connection->conn));
    // The schema may not exist yet while it is being created; Open prepares later.
    if (error == nullptr && !connection->Prepare()) return nullptr;
    return connection;
}

PostgresLease PostgresPool::Borrow(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const bool free = connectionReturned_.wait_until(
        lock, deadline, [this] { return !idle_.empty() || open_ < limits_.connections; });
    if (!free) {
        ReportError(log_, "pool", "no connection became free in time");
        return {this, nullptr};
    }
    if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        connection->deadline = deadline;
        return {this, std::move(connection)};
    }
    if (Clock::now() < refuseConnectsUntil_) return {this, nullptr};
    ++open_;
    lock.unlock();
    auto connection = Connect(deadline, nullptr);
    lock.lock();
    if (!connection) {
        --open_;
        refuseConnectsUntil_ = Clock::now() + kConnectBackoff;
        connectionReturned_.notify_one();
        return {this, nullptr};
    }
    return {this, std::move(connection)};
}

void PostgresPool::Adopt(std::unique_ptr<PostgresConnection> connection) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
    ++open_;
}

void PostgresPool::GiveBack(std::unique_ptr<PostgresConnection> connection) {
    std::vector<std::unique_ptr<PostgresConnection>> stale;
    {
        std::lock_guard lock(mutex_);
        if (connection->broken && PQstatus(connection->conn) == CONNECTION_BAD) {
            // The server went away: the idle connections are as dead as this one.
            stale.swap(idle_);
            open_ -= stale.size() + 1;
            stale.push_back(std::move(connection));
        } else if (connection->broken || PQtransactionStatus(connection->conn) != PQTRANS_IDLE) {
            --open_;
            stale.push_back(std::move(connection));
        } else {
            connection->idleSince = Clock::now();
            idle_.push_back(std::move(connection));
        }
    }
    connectionReturned_.notify_all();
    // Closed outside the lock: closing may wait on the network.
}

void PostgresPool::CloseIdleConnections() {
    std::vector<std::unique_ptr<PostgresConnection>> stale;
    {
        std::lock_guard lock(mutex_);
        // The oldest come first; the most recently used one stays open for the next call.
        const auto before = Clock::now() - limits_.idleClose;
        std::size_t count = 0;
        while (count + 1 < idle_.size() && idle_[count]->idleSince < before) ++count;
        stale.assign(std::make_move_iterator(idle_.begin()),
                     std::make_move_iterator(idle_.begin() + static_cast<long>(count)));
        idle_.erase(idle_.begin(), idle_.begin() + static_cast<long>(count));
        open_ -= count;
    }
    if (!stale.empty()) connectionReturned_.notify_all();
}

}  // namespace brenvik
