#pragma once

// service/store/postgres: the links in PostgreSQL, shared by several instances.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "service/core/event_log.h"
#include "service/core/link_store.h"
#include "service/store/shared/group_commit.h"
#include "service/store/shared/visit_counts.h"

namespace brenvik {

class PostgresPool;

// How far a PostgreSQL store may go; tests pass short times.
struct PostgresLimits {
    // Connections open at once at most; the health check keeps one more of its own.
    std::size_t connections = 16;
    // A connection unused this long is closed, all but the last one used.
    std::chrono::milliseconds idleClose{std::chrono::seconds(60)};
    // The most a call made for a request waits for the database, for a free connection
    // and for connecting included. Past it the call fails and its connection is dropped.
    std::chrono::milliseconds requestTime{std::chrono::seconds(3)};
    // Links an export reads at a time.
    std::size_t exportPageRows = 10000;
};

// Links in a PostgreSQL database shared by any number of service instances.
//
// Each call borrows a connection from a small pool. Creates from all request
// threads go to one writer thread (GroupCommit), which inserts whatever has queued up
// with one INSERT … ON CONFLICT DO NOTHING RETURNING (synchronous_commit on) and then
// answers each create through its callback: one commit acknowledges a whole group,
// the unique constraints decide clashes between instances, and an Inserted link is
// durable.
//
// Nothing waits without bound: every call made for a request has a deadline that this
// side enforces (waiting for a connection, connecting and each statement share it),
// whatever the server does, even when it has stopped answering altogether; a
// statement not answered in time costs its connection. After a failed connection
// attempt further attempts are refused for a moment, so that an unreachable database
// makes requests fail fast. A broken connection is dropped and a fresh one tried once,
// so the store recovers by itself when the database returns. An export and a schema
// upgrade, which rightly take long over many links, run on a connection of their own
// without these limits. The health check answers at once from what requests met in
// the last moments, or a probe of its own on a connection of its own when they were
// quiet or a write failed, so it never waits behind requests. Once a read has failed,
// one read at a time tries the database and the others fail at once, until a read or
// that probe (once a second) sees the database answer again.
//
// When a group of creates loses to another session (a deadlock, a lock wait given
// up), its rows are written again one at a time, so that only a row that is really
// stuck fails.
//
// Visit counts are gathered in memory and added in one transaction once a second (and
// at close); a flush not done by the next beat is given up, and counts that could not
// be written are kept for the next one.
//
// What an operator must read (a failed statement, a lost connection, counts dropped)
// goes to the EventLog it is given, one line each.
class PostgresLinkStore final : public LinkStore {
public:
    // Connects to `uri` (postgresql://… or postgres://…) and creates or upgrades the
    // schema (one instance at a time; others wait for it). Null when that fails;
    // `error` then says why. `log` must outlive the store.
    static std::unique_ptr<PostgresLinkStore> Open(const std::string& uri,
                                                   const PostgresLimits& limits, EventLog& log,
                                                   std::string& error);
    ~PostgresLinkStore() override;
    PostgresLinkStore(const PostgresLinkStore&) = delete;
    PostgresLinkStore& operator=(const PostgresLinkStore&) = delete;

    InsertOutcome Insert(const Link& link) override;
    void InsertThen(const Link& link, std::function<void(InsertOutcome)> done) override;
    // A table an operator has locked holds a look-up until its time limit.
    bool LookupsMayWait() const override { return true; }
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

private:
    using Clock = std::chrono::steady_clock;
    // A create of the group being written.
    struct PendingRow {
        const Link* link = nullptr;
        Clock::time_point deadline;
        InsertOutcome outcome = InsertOutcome::Failed;
    };
    enum class RowsWritten { Done, Contended, Failed };
    enum class VisitsWritten { Yes, No, Unknown };
    // The latest outcome of one kind of call.
    struct Outcome {
        bool failed = false;
        Clock::time_point at{};
    };

    PostgresLinkStore(std::string uri, const PostgresLimits& limits, EventLog& log);

    Clock::time_point RequestDeadline() const;
    void NoteOutcome(Outcome& kind, bool ok);
    LookupResult Find(const char* statement, std::string_view key);
    VisitsWritten WriteVisits(const VisitCounts& visits, Clock::time_point deadline);
    // Writes one group of creates for GroupCommit.
    void WriteGroup(std::span<const QueuedInsert> group, std::span<InsertOutcome> outcomes);
    // Inserts `rows` in one statement and sets their outcomes (Failed unless written
    // or clashing); Contended when another session's locks stood in the way.
    RowsWritten WriteRows(std::span<PendingRow* const> rows, Clock::time_point deadline);
    void WriteOneByOne(std::span<PendingRow* const> rows);
    void RunVisitWriter();
    void RunHealthProbe();

    const std::string uri_;
    const PostgresLimits limits_;
    EventLog& log_;
    const std::unique_ptr<PostgresPool> pool_;

    std::mutex healthMutex_;
    Outcome reads_;
    Outcome writes_;
    bool readTrial_ = false;  // a read is trying the database after reads failed
    std::condition_variable healthWake_;
    bool healthStopping_ = false;
    std::thread healthProbe_;

    std::mutex visitsMutex_;
    std::condition_variable visitWriterWake_;
    VisitCounts pendingVisits_;
    bool stopping_ = false;
    std::thread visitWriter_;

    // Started last and stopped first: its writer uses all of the above.
    std::unique_ptr<GroupCommit> inserts_;
};

// True for a PostgreSQL connection URI rather than a SQLite path.
bool IsPostgresUri(std::string_view database);

}  // namespace brenvik
