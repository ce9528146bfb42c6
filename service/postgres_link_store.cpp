#include "service/postgres_link_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <unordered_map>

namespace brenvik {

namespace {

using Clock = std::chrono::steady_clock;

// Operator commands and /metrics: a little over the server's statement timeout, so
// that its error normally comes first.
constexpr auto kOperatorTime = std::chrono::seconds(6);
constexpr auto kOpenConnectTime = std::chrono::seconds(10);
// After a failed attempt to connect, requests fail at once for this long instead of
// each waiting for its own attempt.
constexpr auto kConnectBackoff = std::chrono::seconds(1);
// Visit counts are written on this beat, each flush given up when not done by the next.
constexpr auto kVisitFlushInterval = std::chrono::seconds(1);
// The health check goes by what calls met this recently (a probe of its own reads
// once a second when requests do not); a failure counts against it for this long
// unless a call of its kind succeeds after it.
constexpr auto kHealthFresh = std::chrono::seconds(2);
constexpr auto kHealthProbeInterval = std::chrono::seconds(1);
constexpr auto kFailureMemory = std::chrono::seconds(5);
// How long a create's row may wait on another session's lock once its group has lost
// to one and the rows are written one at a time.
constexpr const char* kRowLockWait = "SET lock_timeout = 250";
// Creates written in one statement at most; more wait for the next.
constexpr std::size_t kMaxGroup = 1000;
// Any one key, so that instances starting together create the schema one at a time.
constexpr const char* kSchemaLockKey = "7311042019";

constexpr const char* kLinkColumns =
    "alias, long_url, generated, created_at, visits, state, state_reason";
constexpr const char* kInsertColumns =
    "alias, long_url, generated, created_at, visits, state, state_reason";

// The schema, one step per version; a database at version N has had steps 1..N.
// Steps are only ever appended, so that any older database can be brought up to date.
constexpr std::array kSchemaSteps = {
    // 1: the links. The alias is unique; an address has at most one generated alias
    // (an exclusion constraint over a hash index, as a B-tree cannot hold every long
    // address, and it also serves the look-up of a generated link by address).
    "CREATE TABLE links ("
    " id bigserial PRIMARY KEY,"
    " alias text NOT NULL,"
    " long_url text NOT NULL,"
    " generated boolean NOT NULL,"
    " created_at bigint NOT NULL,"
    " visits bigint NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX links_alias ON links (alias);"
    "ALTER TABLE links ADD CONSTRAINT links_generated_url"
    " EXCLUDE USING hash (long_url WITH =) WHERE (generated);",
    // 2: what an operator did with a link; a deleted link's address may get a new
    // generated alias.
    "ALTER TABLE links ADD COLUMN state smallint NOT NULL DEFAULT 0,"
    " ADD COLUMN state_reason text NOT NULL DEFAULT '';"
    "ALTER TABLE links DROP CONSTRAINT links_generated_url;"
    "ALTER TABLE links ADD CONSTRAINT links_generated_url"
    " EXCLUDE USING hash (long_url WITH =) WHERE (generated AND state < 2);"
    "CREATE INDEX links_created ON links (created_at);",
};

void ReportError(const char* what, const char* message) {
    std::fprintf(stderr, "brenvik-shortd: database: %s: %s", what, message);
    const std::size_t length = std::strlen(message);
    if (length == 0 || message[length - 1] != '\n') std::fputc('\n', stderr);
}

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool Succeeded(const Result& result) {
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE;
}

std::string Text(const PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
}

Link ReadLinkRow(const PGresult* result, int row) {
    Link link;
    link.alias = Text(result, row, 0);
    link.longUrl = Text(result, row, 1);
    link.generated = PQgetvalue(result, row, 2)[0] == 't';
    link.createdAt = std::strtoll(PQgetvalue(result, row, 3), nullptr, 10);
    link.visits = std::strtoll(PQgetvalue(result, row, 4), nullptr, 10);
    link.state = static_cast<LinkState>(std::atoi(PQgetvalue(result, row, 5)));
    link.stateReason = Text(result, row, 6);
    return link;
}

// A PostgreSQL array literal of text elements, each quoted, so that any text
// (commas, braces, quotes, backslashes, the word NULL) comes through as it is.
std::string ArrayLiteral(const std::vector<std::string_view>& items) {
    std::string literal = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) literal += ',';
        literal += '"';
        for (const char c : items[i]) {
            if (c == '"' || c == '\\') literal += '\\';
            literal += c;
        }
        literal += '"';
    }
    literal += '}';
    return literal;
}

// A deadlock, a lock wait given up, or a serialization failure: the statement lost
// to another session and may go through on another try.
bool IsContention(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr &&
           (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "55P03") == 0 ||
            std::strcmp(state, "40001") == 0);
}

}  // namespace

bool IsPostgresUri(std::string_view database) {
    return database.starts_with("postgresql://") || database.starts_with("postgres://");
}

struct PostgresLinkStore::Connection {
    PGconn* conn = nullptr;
    bool broken = false;  // the link to the server is gone; drop, do not reuse
    // Statements not answered by then are given up and the connection dropped.
    Clock::time_point deadline = Clock::time_point::max();
    Clock::time_point idleSince{};

    ~Connection() { PQfinish(conn); }

    // Marks the connection broken when the failure was the connection's, not the
    // statement's, and reports it.
    void NoteFailure(const char* what, const PGresult* result) {
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        // Class 08 is a connection exception; 57P0x are server shutdown and start-up.
        if (PQstatus(conn) != CONNECTION_OK || state == nullptr ||
            std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P0", 4) == 0) {
            broken = true;
        }
        ReportError(what, result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
    }

    // Waits until the socket is ready for `events`; false when the deadline passed
    // first or the socket failed.
    bool WaitFor(short events) const {
        pollfd entry{PQsocket(conn), events, 0};
        if (entry.fd < 0) return false;
        while (true) {
            int timeout = -1;
            if (deadline != Clock::time_point::max()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) return false;
                timeout = static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX));
            }
            const int ready = poll(&entry, 1, timeout);
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    // Gives up on the statement under way: the connection cannot be used again.
    Result Abandon(const char* what) {
        broken = true;
        ReportError(what, Clock::now() >= deadline ? "no answer in time; connection dropped"
                                                   : PQerrorMessage(conn));
        return nullptr;
    }

    // The answer to the statement just sent, read without blocking past the deadline:
    // its last result, or null (the connection then broken) when none came in time.
    Result Await(const char* what) {
        while (true) {
            const int unsent = PQflush(conn);
            if (unsent == 0) break;
            if (unsent < 0 || !WaitFor(POLLOUT | POLLIN) || !PQconsumeInput(conn)) {
                return Abandon(what);
            }
        }
        Result last;
        while (true) {
            while (PQisBusy(conn)) {
                if (!WaitFor(POLLIN) || !PQconsumeInput(conn)) return Abandon(what);
            }
            PGresult* next = PQgetResult(conn);
            if (next == nullptr) return last;
            last.reset(next);
        }
    }

    Result Finish(const char* what, bool sent) {
        if (!sent) {
            NoteFailure(what, nullptr);
            return nullptr;
        }
        Result result = Await(what);
        if (result && !Succeeded(result)) NoteFailure(what, result.get());
        return result;
    }

    Result Run(const char* what, const char* sql) {
        return Finish(what, PQsendQuery(conn, sql) == 1);
    }

    // Runs a prepared statement with text parameters.
    Result RunPrepared(const char* what, const char* name,
                       std::initializer_list<const std::string*> params) {
        std::array<const char*, 8> values{};
        int count = 0;
        for (const std::string* param : params) values[count++] = param->c_str();
        return Finish(
            what, PQsendQueryPrepared(conn, name, count, values.data(), nullptr, nullptr, 0) == 1);
    }

    bool Prepare() {
        const std::string columns = kLinkColumns;
        const std::array<std::pair<const char*, std::string>, 10> statements = {{
            {"insert", std::string("INSERT INTO links (") + kInsertColumns +
                           ") VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING"},
            {"insert_many",
             std::string("INSERT INTO links (") + kInsertColumns +
                 ") SELECT * FROM unnest($1::text[], $2::text[], $3::boolean[], $4::bigint[],"
                 " $5::bigint[], $6::smallint[], $7::text[])"
                 " ON CONFLICT DO NOTHING RETURNING alias, long_url, generated"},
            {"by_alias", "SELECT " + columns + " FROM links WHERE alias = $1"},
            {"generated_for",
             "SELECT " + columns + " FROM links WHERE long_url = $1 AND generated AND state < 2"},
            {"lock_visited",
             "SELECT 1 FROM links WHERE alias = ANY($1::text[])"
             " ORDER BY alias COLLATE \"C\" FOR UPDATE"},
            {"add_visits",
             "UPDATE links SET visits = links.visits + v.count"
             " FROM unnest($1::text[], $2::bigint[]) AS v(alias, count) WHERE links.alias = "
             "v.alias"},
            {"newest", "SELECT " + columns +
                           " FROM links WHERE state < 2 ORDER BY created_at DESC, id DESC"
                           " LIMIT $1"},
            {"set_state",
             "UPDATE links SET state = $1, state_reason = $2 WHERE alias = $3 AND state < 2"},
            {"release", "DELETE FROM links WHERE alias = $1 AND state = 2 AND NOT generated"},
            {"stats",
             "SELECT count(*), coalesce(sum(visits), 0), count(*) FILTER (WHERE created_at >= $1)"
             " FROM links WHERE state < 2"},
        }};
        for (const auto& [name, sql] : statements) {
            if (!Succeeded(
                    Finish("prepare", PQsendPrepare(conn, name, sql.c_str(), 0, nullptr) == 1))) {
                return false;
            }
        }
        return true;
    }

    // Inserted, Clash (no row written), or Failed.
    InsertOutcome InsertRow(const Link& link) {
        const std::string generated = link.generated ? "true" : "false";
        const std::string createdAt = std::to_string(link.createdAt);
        const std::string visits = std::to_string(link.visits);
        const std::string state = std::to_string(static_cast<int>(link.state));
        const Result result = RunPrepared("insert", "insert",
                                          {&link.alias, &link.longUrl, &generated, &createdAt,
                                           &visits, &state, &link.stateReason});
        if (!Succeeded(result)) return InsertOutcome::Failed;
        return std::strcmp(PQcmdTuples(result.get()), "1") == 0 ? InsertOutcome::Inserted
                                                                : InsertOutcome::Clash;
    }

    LookupResult Find(const char* statement, std::string_view key) {
        const std::string value(key);
        const Result result = RunPrepared("lookup", statement, {&value});
        if (!Succeeded(result)) return {LookupStatus::Failed, {}};
        if (PQntuples(result.get()) == 0) return {LookupStatus::NotFound, {}};
        return {LookupStatus::Found, ReadLinkRow(result.get(), 0)};
    }
};

// A borrowed connection, given back to the pool (or dropped when broken) at the end.
class PostgresLinkStore::Lease {
public:
    Lease(PostgresLinkStore* store, std::unique_ptr<Connection> connection)
        : store_(store), connection_(std::move(connection)) {}
    ~Lease() {
        if (connection_) store_->GiveBack(std::move(connection_));
    }
    Lease(Lease&&) = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    explicit operator bool() const { return connection_ != nullptr; }
    Connection* operator->() const { return connection_.get(); }
    Connection& operator*() const { return *connection_; }

private:
    PostgresLinkStore* store_;
    std::unique_ptr<Connection> connection_;
};

std::unique_ptr<PostgresLinkStore::Connection> PostgresLinkStore::Connect(
    Clock::time_point deadline, std::string* error) {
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
    auto connection = std::make_unique<Connection>();
    connection->deadline = deadline;
    const auto fail = [&](const char* message) -> std::unique_ptr<Connection> {
        if (error) *error = message;
        ReportError("connect", message);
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

PostgresLinkStore::Lease PostgresLinkStore::Borrow(Clock::time_point deadline) {
    std::unique_lock lock(poolMutex_);
    const bool free = connectionReturned_.wait_until(
        lock, deadline, [this] { return !idle_.empty() || open_ < limits_.connections; });
    if (!free) {
        ReportError("pool", "no connection became free in time");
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

void PostgresLinkStore::GiveBack(std::unique_ptr<Connection> connection) {
    std::vector<std::unique_ptr<Connection>> stale;
    {
        std::lock_guard lock(poolMutex_);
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

void PostgresLinkStore::CloseIdleConnections() {
    std::vector<std::unique_ptr<Connection>> stale;
    {
        std::lock_guard lock(poolMutex_);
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

std::unique_ptr<PostgresLinkStore> PostgresLinkStore::Open(const std::string& uri,
                                                           const PostgresLimits& limits,
                                                           std::string& error) {
    std::unique_ptr<PostgresLinkStore> store(new PostgresLinkStore(uri, limits));
    auto connection = store->Connect(Clock::now() + kOpenConnectTime, &error);
    if (!connection) return nullptr;
    connection->deadline = Clock::time_point::max();
    const auto fail = [&](const Result& result) {
        error = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection->conn);
        if (!error.empty() && error.back() == '\n') error.pop_back();
        return nullptr;
    };
    Result result = connection->Run("schema", "BEGIN");
    if (!Succeeded(result)) return fail(result);
    const std::string lock = std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")";
    if (!Succeeded(result = connection->Run("schema", lock.c_str()))) return fail(result);
    result = connection->Run(
        "schema", "CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
    if (!Succeeded(result)) return fail(result);
    result = connection->Run("schema", "SELECT version FROM schema_version");
    if (!Succeeded(result)) return fail(result);
    const bool hasRow = PQntuples(result.get()) > 0;
    const long version = hasRow ? std::strtol(PQgetvalue(result.get(), 0, 0), nullptr, 10) : 0;
    if (version > static_cast<long>(kSchemaSteps.size())) {
        error = "the database has schema version " + std::to_string(version) +
                ", newer than this program knows (" + std::to_string(kSchemaSteps.size()) + ")";
        return nullptr;
    }
    for (std::size_t step = static_cast<std::size_t>(version); step < kSchemaSteps.size(); ++step) {
        if (!Succeeded(result = connection->Run("schema", kSchemaSteps[step]))) return fail(result);
    }
    const std::string stamp =
        (hasRow ? "UPDATE schema_version SET version = " : "INSERT INTO schema_version VALUES (") +
        std::to_string(kSchemaSteps.size()) + (hasRow ? "" : ")");
    if (!Succeeded(result = connection->Run("schema", stamp.c_str()))) return fail(result);
    if (!Succeeded(result = connection->Run("schema", "COMMIT"))) return fail(result);
    if (!connection->Prepare()) return fail(nullptr);
    store->idle_.push_back(std::move(connection));
    store->open_ = 1;
    store->reads_ = {false, Clock::now()};
    store->healthProbe_ = std::thread([raw = store.get()] { raw->RunHealthProbe(); });
    store->visitWriter_ = std::thread([raw = store.get()] { raw->RunVisitWriter(); });
    store->insertWriter_ = std::thread([raw = store.get()] { raw->RunInsertWriter(); });
    return store;
}

PostgresLinkStore::PostgresLinkStore(std::string uri, const PostgresLimits& limits)
    : uri_(std::move(uri)), limits_(limits) {}

PostgresLinkStore::~PostgresLinkStore() {
    if (insertWriter_.joinable()) {
        {
            std::lock_guard lock(insertMutex_);
            insertsStopping_ = true;
        }
        insertArrived_.notify_all();
        insertWriter_.join();
    }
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
    idle_.clear();
}

Clock::time_point PostgresLinkStore::RequestDeadline() const {
    return Clock::now() + limits_.requestTime;
}

void PostgresLinkStore::NoteOutcome(Outcome& kind, bool ok) {
    std::lock_guard lock(healthMutex_);
    kind = {!ok, Clock::now()};
}

InsertOutcome PostgresLinkStore::Insert(const Link& link) {
    PendingInsert pending;
    pending.link = &link;
    pending.deadline = RequestDeadline();
    std::unique_lock lock(insertMutex_);
    if (insertsStopping_) return InsertOutcome::Failed;
    insertQueue_.push_back(&pending);
    insertArrived_.notify_one();
    groupWritten_.wait(lock, [&pending] { return pending.done; });
    return pending.outcome;
}

void PostgresLinkStore::RunInsertWriter() {
    std::unique_lock lock(insertMutex_);
    while (true) {
        insertArrived_.wait(lock, [this] { return insertsStopping_ || !insertQueue_.empty(); });
        if (insertQueue_.empty()) return;  // stopping, nothing left
        std::vector<PendingInsert*> group;
        const std::size_t count = std::min(insertQueue_.size(), kMaxGroup);
        group.assign(insertQueue_.begin(), insertQueue_.begin() + static_cast<long>(count));
        insertQueue_.erase(insertQueue_.begin(), insertQueue_.begin() + static_cast<long>(count));
        lock.unlock();
        WriteGroup(group);
        lock.lock();
        for (PendingInsert* pending : group) pending->done = true;
        groupWritten_.notify_all();
    }
}

void PostgresLinkStore::WriteGroup(const std::vector<PendingInsert*>& group) {
    // A create whose caller has waited its whole time already is answered without a write.
    const auto now = Clock::now();
    std::vector<PendingInsert*> rows;
    for (PendingInsert* pending : group) {
        pending->outcome = InsertOutcome::Failed;
        if (pending->deadline > now) rows.push_back(pending);
    }
    if (rows.empty()) return;
    // In one order on every instance, so that two writing the same addresses at once
    // take their locks alike instead of deadlocking.
    std::sort(rows.begin(), rows.end(), [](const PendingInsert* a, const PendingInsert* b) {
        return std::tie(a->link->longUrl, a->link->alias) <
               std::tie(b->link->longUrl, b->link->alias);
    });
    // The group has the time of its latest create: those that waited in the queue
    // for the group before it may answer that much later, so that a group is never
    // given up for the sake of one create that has nearly waited its time.
    const auto latest = std::max_element(
        rows.begin(), rows.end(),
        [](const PendingInsert* a, const PendingInsert* b) { return a->deadline < b->deadline; });
    if (WriteRows(rows, (*latest)->deadline) != RowsWritten::Contended || rows.size() == 1) {
        return;
    }
    WriteOneByOne(rows);
}

void PostgresLinkStore::WriteOneByOne(std::span<PendingInsert* const> rows) {
    // A deadlock, a lock wait given up or a serialization failure: a row may wait on
    // another session's, and the rest must not fail with it. One at a time, each
    // statement holds one row's lock only, and a row still waiting after a moment is
    // the stuck one: it fails, the others go through.
    const auto latest = std::max_element(
        rows.begin(), rows.end(),
        [](const PendingInsert* a, const PendingInsert* b) { return a->deadline < b->deadline; });
    Lease connection = Borrow((*latest)->deadline);
    if (!connection) return NoteOutcome(writes_, false);
    if (!Succeeded(connection->Run("insert", kRowLockWait))) return NoteOutcome(writes_, false);
    for (PendingInsert* pending : rows) {
        if (Clock::now() >= pending->deadline) continue;
        connection->deadline = pending->deadline;
        pending->outcome = connection->InsertRow(*pending->link);
        if (connection->broken) return NoteOutcome(writes_, false);
    }
    connection->deadline = (*latest)->deadline;
    if (!Succeeded(connection->Run("insert", "RESET lock_timeout"))) connection->broken = true;
    NoteOutcome(writes_, !connection->broken);
}

PostgresLinkStore::RowsWritten PostgresLinkStore::WriteRows(std::span<PendingInsert* const> rows,
                                                            Clock::time_point deadline) {
    std::vector<std::string_view> aliases, longUrls, generated, createdAt, visits, states, reasons;
    std::vector<std::string> numbers;  // owns the numbers' text
    numbers.reserve(rows.size() * 3);  // no reallocation: the views point into it
    for (const PendingInsert* pending : rows) {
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
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease connection = Borrow(deadline);
        if (!connection) break;
        const Result result = connection->RunPrepared(
            "insert", "insert_many",
            {&params[0], &params[1], &params[2], &params[3], &params[4], &params[5], &params[6]});
        if (Succeeded(result)) {
            // The rows written come back; every other one clashed (with a row there
            // before, or with an earlier one of this group).
            std::unordered_multimap<std::string_view, int> returned;
            for (int row = 0; row < PQntuples(result.get()); ++row) {
                returned.emplace(
                    std::string_view(PQgetvalue(result.get(), row, 0),
                                     static_cast<std::size_t>(PQgetlength(result.get(), row, 0))),
                    row);
            }
            for (PendingInsert* pending : rows) {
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
            NoteOutcome(writes_, true);
            return RowsWritten::Done;
        }
        // Lost to another session's locks: a matter of these rows, not of the database.
        if (IsContention(result.get())) return RowsWritten::Contended;
        if (!connection->broken) break;
    }
    NoteOutcome(writes_, false);
    return RowsWritten::Failed;
}

LookupResult PostgresLinkStore::Find(const char* statement, std::string_view key) {
    LookupResult result{LookupStatus::Failed, {}};
    {
        // Reads failed and the health probe has not seen one succeed since: fail at
        // once, so that requests do not hold request threads one after another, each
        // for its whole time, while the database cannot answer them.
        std::lock_guard lock(healthMutex_);
        if (reads_.failed && Clock::now() - reads_.at < kFailureMemory) return result;
    }
    const auto deadline = RequestDeadline();
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease connection = Borrow(deadline);
        if (!connection) break;
        result = connection->Find(statement, key);
        if (result.status != LookupStatus::Failed || !connection->broken) break;
    }
    NoteOutcome(reads_, result.status != LookupStatus::Failed);
    return result;
}

LookupResult PostgresLinkStore::FindByAlias(std::string_view alias) {
    return Find("by_alias", alias);
}

LookupResult PostgresLinkStore::FindGeneratedFor(std::string_view longUrl) {
    return Find("generated_for", longUrl);
}

bool PostgresLinkStore::IsHealthy() {
    const auto now = Clock::now();
    std::lock_guard lock(healthMutex_);
    bool recent = false;
    for (const Outcome& kind : {reads_, writes_}) {
        if (kind.failed && now - kind.at < kFailureMemory) return false;
        recent = recent || now - kind.at < kHealthFresh;
    }
    return recent;
}

void PostgresLinkStore::RunHealthProbe() {
    std::unique_ptr<Connection> probe;
    std::unique_lock lock(healthMutex_);
    while (!healthStopping_) {
        healthWake_.wait_for(lock, kHealthProbeInterval, [this] { return healthStopping_; });
        const auto now = Clock::now();
        // Requests say enough while they come and succeed.
        if (healthStopping_ || (!reads_.failed && now - reads_.at < kHealthProbeInterval)) {
            continue;
        }
        lock.unlock();
        const auto deadline = now + limits_.requestTime;
        if (probe && probe->broken) probe.reset();
        if (!probe) probe = Connect(deadline, nullptr);
        bool ok = false;
        if (probe) {
            probe->deadline = deadline;
            // Through the links table, so that a lock on it shows.
            ok = Succeeded(probe->Run("health", "SELECT 1 FROM links LIMIT 1"));
        }
        lock.lock();
        reads_ = {!ok, Clock::now()};
    }
}

void PostgresLinkStore::CountVisit(std::string_view alias) {
    std::lock_guard lock(visitsMutex_);
    auto found = pendingVisits_.find(std::string(alias));
    if (found != pendingVisits_.end()) {
        ++found->second;
    } else {
        pendingVisits_.emplace(alias, 1);
    }
}

PostgresLinkStore::VisitsWritten PostgresLinkStore::WriteVisits(const VisitCounts& visits,
                                                                Clock::time_point deadline) {
    Lease connection = Borrow(deadline);
    if (!connection) return VisitsWritten::No;
    std::vector<std::string_view> aliases;
    std::vector<std::string> counts;
    counts.reserve(visits.size());
    for (const auto& [alias, count] : visits) aliases.push_back(alias);
    // Locked in alias order, the same on every instance: two flushes of the same links
    // wait for each other instead of deadlocking.
    std::sort(aliases.begin(), aliases.end());
    std::vector<std::string_view> countViews;
    for (const std::string_view alias : aliases) {
        countViews.push_back(counts.emplace_back(std::to_string(visits.at(std::string(alias)))));
    }
    const std::string aliasArray = ArrayLiteral(aliases), countArray = ArrayLiteral(countViews);
    if (!Succeeded(connection->Run("visit count", "BEGIN"))) return VisitsWritten::No;
    if (!Succeeded(connection->RunPrepared("visit count", "lock_visited", {&aliasArray})) ||
        !Succeeded(
            connection->RunPrepared("visit count", "add_visits", {&aliasArray, &countArray}))) {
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
                ReportError("visit count", "the database did not confirm; counts dropped");
            } else if (written == VisitsWritten::No) {
                if (last) {
                    ReportError("visit count", "the database is unreachable; counts dropped");
                } else {
                    for (const auto& [alias, count] : visits) pendingVisits_[alias] += count;
                }
            }
        }
        if (last) return;
        lock.unlock();
        CloseIdleConnections();
        lock.lock();
    }
}

BatchOutcome PostgresLinkStore::InsertFeed(LinkFeed& feed) {
    BatchOutcome outcome;
    Lease connection = Borrow(Clock::now() + kOperatorTime);
    if (connection) connection->deadline = Clock::time_point::max();
    if (!connection) return outcome;
    if (!Succeeded(connection->Run("import", "BEGIN"))) return outcome;
    const auto undo = [&] {
        connection->Run("import", "ROLLBACK");
        outcome.inserted = 0;
        outcome.alreadyPresent = 0;
        return outcome;
    };
    std::size_t index = 0;
    std::optional<std::span<const Link>> batch;
    while ((batch = feed.Next()) && !batch->empty()) {
        for (const Link& link : *batch) {
            const InsertOutcome inserted = connection->InsertRow(link);
            if (inserted == InsertOutcome::Clash) {
                const LookupResult existing = connection->Find("by_alias", link.alias);
                if (existing.status == LookupStatus::Found &&
                    IsAlreadyPresent(existing.link, link)) {
                    ++outcome.alreadyPresent;
                    ++index;
                    continue;
                }
                if (existing.status != LookupStatus::Failed) outcome.clashAt = index;
            }
            if (inserted != InsertOutcome::Inserted) return undo();
            ++outcome.inserted;
            ++index;
        }
    }
    if (!batch) return undo();
    if (!Succeeded(connection->Run("import", "COMMIT"))) {
        outcome.inserted = 0;
        outcome.alreadyPresent = 0;
        return outcome;
    }
    outcome.committed = true;
    return outcome;
}

bool PostgresLinkStore::ForEachLink(const std::function<bool(const Link&)>& visit) {
    Lease connection = Borrow(Clock::now() + kOperatorTime);
    if (!connection) return false;
    PGconn* conn = connection->conn;
    // One statement reads from one snapshot; rows come one at a time, not all at once.
    const std::string sql =
        std::string("SELECT ") + kLinkColumns + " FROM links ORDER BY alias COLLATE \"C\"";
    if (!PQsendQuery(conn, sql.c_str()) || !PQsetSingleRowMode(conn)) {
        connection->NoteFailure("export", nullptr);
        return false;
    }
    bool ok = true;
    bool wanted = true;
    while (PGresult* raw = PQgetResult(conn)) {
        const Result result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE) {
            if (wanted) wanted = visit(ReadLinkRow(raw, 0));
        } else if (status != PGRES_TUPLES_OK) {
            connection->NoteFailure("export", raw);
            ok = false;
        }
    }
    return ok;
}

bool PostgresLinkStore::ForNewestLinks(std::size_t limit,
                                       const std::function<void(const Link&)>& visit) {
    Lease connection = Borrow(Clock::now() + kOperatorTime);
    if (!connection) return false;
    const std::string count = std::to_string(std::min<std::size_t>(limit, INT64_MAX));
    const Result result = connection->RunPrepared("list", "newest", {&count});
    if (!Succeeded(result)) return false;
    for (int row = 0; row < PQntuples(result.get()); ++row) visit(ReadLinkRow(result.get(), row));
    return true;
}

ChangeOutcome PostgresLinkStore::SetState(std::string_view alias, LinkState state,
                                          std::string_view reason) {
    Lease connection = Borrow(Clock::now() + kOperatorTime);
    if (!connection) return ChangeOutcome::Failed;
    const std::string stateValue = std::to_string(static_cast<int>(state));
    const std::string reasonValue(reason), aliasValue(alias);
    const Result result =
        connection->RunPrepared("change", "set_state", {&stateValue, &reasonValue, &aliasValue});
    if (!Succeeded(result)) return ChangeOutcome::Failed;
    return std::strcmp(PQcmdTuples(result.get()), "0") != 0 ? ChangeOutcome::Changed
                                                            : ChangeOutcome::NotFound;
}

ChangeOutcome PostgresLinkStore::Release(std::string_view alias) {
    Lease connection = Borrow(Clock::now() + kOperatorTime);
    if (!connection) return ChangeOutcome::Failed;
    const std::string aliasValue(alias);
    const Result result = connection->RunPrepared("release", "release", {&aliasValue});
    if (!Succeeded(result)) return ChangeOutcome::Failed;
    if (std::strcmp(PQcmdTuples(result.get()), "0") != 0) return ChangeOutcome::Changed;
    // Nothing removed: say why.
    const LookupResult found = connection->Find("by_alias", alias);
    if (found.status == LookupStatus::Failed) return ChangeOutcome::Failed;
    if (found.status == LookupStatus::Found && found.link.state == LinkState::Deleted &&
        found.link.generated) {
        return ChangeOutcome::NotAllowed;
    }
    return ChangeOutcome::NotFound;
}

StoreStats PostgresLinkStore::Stats(std::int64_t since) {
    StoreStats stats;
    Lease connection = Borrow(Clock::now() + kOperatorTime);
    if (!connection) return stats;
    const std::string sinceValue = std::to_string(since);
    const Result result = connection->RunPrepared("stats", "stats", {&sinceValue});
    if (!Succeeded(result) || PQntuples(result.get()) != 1) return stats;
    stats.links = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    stats.visits = std::strtoll(PQgetvalue(result.get(), 0, 1), nullptr, 10);
    stats.linksSince = std::strtoll(PQgetvalue(result.get(), 0, 2), nullptr, 10);
    stats.ok = true;
    return stats;
}

}  // namespace brenvik
