/*
 * Opens the PostgreSQL store and ties its threads together. Open upgrades the schema, connects
 * once to prepare the statements, hands that connection to the pool through Adopt, then starts the
 * health probe, the visit writer and the GroupCommit writer that WriteGroup serves. Insert makes
 * the callback-based InsertThen blocking by waiting on a future. The destructor stops the create
 * writer first, then the visit writer and the health probe, each by setting its stop flag under
 * its mutex before notifying and joining.
 */
#include "service/store/postgres/postgres_link_store.h"

#include <future>
#include <utility>

#include "service/store/postgres/postgres_pool.h"
#include "service/store/postgres/postgres_schema.h"

namespace brenvik {

namespace {

// Only the first connection at open gets this time; request calls use limits_.requestTime.
constexpr auto kOpenConnectTime = std::chrono::seconds(10);
// Creates written in one statement at most; more wait for the next.
constexpr std::size_t kMaxGroup = 1000;

}  // namespace

// Only these two prefixes count, so any other string is taken as a SQLite path.
bool IsPostgresUri(std::string_view database) {
    return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

std::unique_ptr<PostgresLinkStore> PostgresLinkStore::Open(const std::string& uri,
                                                           const PostgresLimits& limits,
                                                           EventLog& log, std::string& error) {
    // The schema is upgraded before the pool connects, so the statements are prepared against the
    // current tables.
    if (!UpgradePostgresSchema(uri, log, error)) return nullptr;
    std::unique_ptr<PostgresLinkStore> store(new PostgresLinkStore(uri, limits, log));
    auto connection = store->pool_->Connect(Clock::now() + kOpenConnectTime, &error);
    if (!connection) return nullptr;
    // No deadline while preparing: WaitFor then polls without a timeout.
    connection->deadline = Clock::time_point::max();
    if (!connection->Prepare()) {
        // Finish has already logged the failure; the connection's last error becomes the caller's
        // message.
        error = PQerrorMessage(connection->conn);
        if (!error.empty() && error.back() == '\n') error.pop_back();
        return nullptr;
    }
    store->pool_->Adopt(std::move(connection));
    // A fresh successful read, so IsHealthy reports healthy from the start instead of waiting for
    // traffic.
    store->reads_ = {false, Clock::now()};
    // The threads hold a raw pointer; the destructor joins them before the members they use are
    // destroyed.
    store->healthProbe_ = std::thread([raw = store.get()] { raw->RunHealthProbe(); });
    store->visitWriter_ = std::thread([raw = store.get()] { raw->RunVisitWriter(); });
    store->inserts_ = std::make_unique<GroupCommit>(
        [raw = store.get()](std::span<const QueuedInsert> group,
                            std::span<InsertOutcome> outcomes) {
            raw->WriteGroup(group, outcomes);
        },
        kMaxGroup);
    return store;
}

PostgresLinkStore::PostgresLinkStore(std::string uri, const PostgresLimits& limits, EventLog& log)
    : uri_(std::move(uri)),
      limits_(limits),
      log_(log),
      pool_(std::make_unique<PostgresPool>(uri_, limits_, log_)) {}

PostgresLinkStore::~PostgresLinkStore() {
    // Creates queued by now are written and answered while the pool is still there.
    if (inserts_) inserts_->Stop();
    if (visitWriter_.joinable()) {
        {
            std::lock_guard lock(visitsMutex_);
            stopping_ = true;
        }
        visitWriterWake_.notify_all();
        visitWriter_.join();
    }
    if (healthProbe_.joinable()) {
        {
            std::lock_guard lock(healthMutex_);
            healthStopping_ = true;
        }
        healthWake_.notify_all();
        healthProbe_.join();
    }
}

PostgresLinkStore::Clock::time_point PostgresLinkStore::RequestDeadline() const {
    return Clock::now() + limits_.requestTime;
}

InsertOutcome PostgresLinkStore::Insert(const Link& link) {
    // The promise is shared, so that the writer may still be inside set_value when the
    // waiter has its outcome and returns.
    auto outcome = std::make_shared<std::promise<InsertOutcome>>();
    std::future<InsertOutcome> written = outcome->get_future();
    InsertThen(link, [outcome](InsertOutcome result) { outcome->set_value(result); });
    // Blocks this thread until the writer thread has answered this create.
    return written.get();
}

void PostgresLinkStore::InsertThen(const Link& link, std::function<void(InsertOutcome)> done) {
    inserts_->Add(link, std::move(done));
}

}  // namespace brenvik
