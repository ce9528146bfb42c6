#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "service/link_store.h"
#include "service/store_health.h"

namespace brenvik {

struct PostgresTuning {
    // Links an export reads at a time.
    std::size_t exportPageRows = 10000;
};

// Links in a PostgreSQL database shared by any number of service instances.
//
// Each call borrows a connection from a small pool. Creates from all request
// threads go to one writer thread, which inserts whatever has queued up with one
// INSERT … ON CONFLICT DO NOTHING RETURNING (synchronous_commit on) and then wakes
// the waiting requests: one commit acknowledges a whole group, the unique
// constraints decide clashes between instances, and an Inserted link is durable.
//
// Nothing waits without bound: connecting, each statement, the TCP link and the wait
// for a free connection all have time limits, and after a failed connection attempt
// further attempts are refused for a moment, so that an unreachable database makes
// requests fail fast. A broken connection is dropped and a fresh one tried once, so
// the store recovers by itself when the database returns. An export and a schema
// upgrade, which rightly take long over many links, run on a connection of their own
// without these limits.
//
// Visit counts are gathered in memory and added in one transaction about once a
// second (and at close); counts that could not be written are kept for the next try.
class PostgresLinkStore final : public LinkStore {
public:
    // Connects to `uri` (postgresql://… or postgres://…) and creates or upgrades the
    // schema (one instance at a time; others wait for it). Null when that fails;
    // `error` then says why.
    static std::unique_ptr<PostgresLinkStore> Open(const std::string& uri, std::string& error,
                                                   PostgresTuning tuning = {});
    ~PostgresLinkStore() override;
    PostgresLinkStore(const PostgresLinkStore&) = delete;
    PostgresLinkStore& operator=(const PostgresLinkStore&) = delete;

    InsertOutcome Insert(const Link& link) override;
    LookupResult FindByAlias(std::string_view alias) override;
    LookupResult FindGeneratedFor(std::string_view longUrl) override;
    LookupResult FindDisabledFor(std::string_view longUrl) override;
    void CountVisit(const Link& link) override;
    BatchOutcome InsertFeed(LinkFeed& feed) override;
    bool ForEachLink(const std::function<bool(const Link&)>& visit) override;
    bool IsHealthy() override;
    bool ForNewestLinks(std::size_t limit, const std::function<void(const Link&)>& visit) override;
    ChangeOutcome SetState(std::string_view alias, LinkState state,
                           std::string_view reason) override;
    ChangeOutcome Release(std::string_view alias) override;
    StoreStats Stats(std::int64_t since) override;

    struct Connection;

private:
    using VisitCounts = std::unordered_map<std::int64_t, std::int64_t>;  // by link id
    class Lease;
    struct PendingInsert {
        const Link* link = nullptr;
        InsertOutcome outcome = InsertOutcome::Failed;
        bool done = false;
    };

    PostgresLinkStore(std::string uri, PostgresTuning tuning);

    std::unique_ptr<Connection> Connect(std::string* error);
    Lease Borrow();
    void GiveBack(std::unique_ptr<Connection> connection);
    bool WriteVisits(const VisitCounts& visits);
    void RunInsertWriter();
    void WriteGroup(const std::vector<PendingInsert*>& group);
    void RunVisitWriter();

    const std::string uri_;
    StoreHealth health_;
    const PostgresTuning tuning_;

    std::mutex poolMutex_;
    std::condition_variable connectionReturned_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t open_ = 0;  // borrowed plus idle
    std::chrono::steady_clock::time_point refuseConnectsUntil_{};

    std::mutex insertMutex_;
    std::condition_variable insertArrived_;
    std::condition_variable groupWritten_;
    std::vector<PendingInsert*> insertQueue_;
    bool insertsStopping_ = false;
    std::thread insertWriter_;

    std::mutex visitsMutex_;
    std::condition_variable visitWriterWake_;
    VisitCounts pendingVisits_;
    bool stopping_ = false;
    std::thread visitWriter_;
};

// True for a PostgreSQL connection URI rather than a SQLite path.
bool IsPostgresUri(std::string_view database);

}  // namespace brenvik
