#include "service/store/postgres/postgres_link_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "common/utf8.h"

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

// Visits read up to kMaxVisits, where counts stop.
constexpr const char* kLinkColumns =
    "alias, long_url, generated, created_at, least(visits, 9007199254740991), state,"
    " state_reason, id";
static_assert(kMaxVisits == 9007199254740991);
constexpr const char* kInsertColumns =
    "alias, long_url, generated, created_at, visits, state, state_reason";

// One change of the schema. A version's changes may be cut short by a crash before the
// version is recorded, so each may run again on what it already changed.
struct SchemaChange {
    int version;  // a database at version N has had the changes of 1..N
    const char* sql;
    // For CREATE INDEX CONCURRENTLY, which runs outside a transaction and keeps the
    // table open to reads and writes meanwhile: the index, dropped first when an
    // earlier try left it invalid. Null for a change made in a transaction of its own.
    const char* concurrentIndex = nullptr;
};

// Changes are only ever appended, so that any older database can be brought up to date.
constexpr SchemaChange kSchemaChanges[] = {
    // 1: the links. The alias is unique; an address has at most one generated alias
    // (an exclusion constraint over a hash index, as a B-tree cannot hold every long
    // address, and it also serves the look-up of a generated link by address).
    {1,
     "CREATE TABLE links ("
     " id bigserial PRIMARY KEY,"
     " alias text NOT NULL,"
     " long_url text NOT NULL,"
     " generated boolean NOT NULL,"
     " created_at bigint NOT NULL,"
     " visits bigint NOT NULL DEFAULT 0);"
     "CREATE UNIQUE INDEX links_alias ON links (alias);"
     "ALTER TABLE links ADD CONSTRAINT links_generated_url"
     " EXCLUDE USING hash (long_url WITH =) WHERE (generated);"},
    // 2: what an operator did with a link (columns with a constant default cost no
    // rewrite); a deleted link's address may get a new generated alias. PostgreSQL
    // builds an exclusion constraint only with the table locked.
    {2,
     "ALTER TABLE links ADD COLUMN IF NOT EXISTS state smallint NOT NULL DEFAULT 0,"
     " ADD COLUMN IF NOT EXISTS state_reason text NOT NULL DEFAULT ''"},
    {2,
     "ALTER TABLE links DROP CONSTRAINT IF EXISTS links_generated_url,"
     " ADD CONSTRAINT links_generated_url"
     " EXCLUDE USING hash (long_url WITH =) WHERE (generated AND state < 2)"},
    {2, "CREATE INDEX CONCURRENTLY IF NOT EXISTS links_created ON links (created_at)",
     "links_created"},
    // 3: the disabled links by address, which no new link may take.
    {3,
     "CREATE INDEX CONCURRENTLY IF NOT EXISTS links_disabled_url ON links USING hash (long_url)"
     " WHERE state = 1",
     "links_disabled_url"},
};
constexpr int kSchemaVersion = kSchemaChanges[std::size(kSchemaChanges) - 1].version;

// A change that must lock the table waits at most this long for the lock at a time, so
// that requests queued behind its wait get through between tries.
constexpr const char* kSchemaLockWait = "2s";
constexpr int kSchemaLockTries = 30;
// How often an instance waiting for another's upgrade asks whether it is done.
constexpr auto kSchemaWaitPoll = std::chrono::milliseconds(200);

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
    link.id = std::strtoll(PQgetvalue(result, row, 7), nullptr, 10);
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

struct ConnectionCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using OwnedConnection = std::unique_ptr<PGconn, ConnectionCloser>;

// A connection for work that rightly takes long, an export or a schema upgrade: none
// of the request path's time limits, and keepalives that notice a server gone away.
// Null, with `error` saying why, when the server cannot be reached.
OwnedConnection ConnectWithoutTimeLimits(const std::string& uri, std::string& error) {
    const char* keywords[] = {"connect_timeout",  "keepalives",
                              "keepalives_idle",  "keepalives_interval",
                              "keepalives_count", "application_name",
                              "dbname",           "client_encoding",
                              "options",          nullptr};
    const char* values[] = {"10",
                            "1",
                            "5",
                            "2",
                            "3",
                            "brenvik-shortd",
                            uri.c_str(),
                            "UTF8",
                            "-c statement_timeout=0 -c lock_timeout=0"
                            " -c idle_in_transaction_session_timeout=0"
                            " -c client_min_messages=warning",
                            nullptr};
    OwnedConnection conn(PQconnectdbParams(keywords, values, 1));
    if (conn && PQstatus(conn.get()) == CONNECTION_OK) return conn;
    error = conn ? PQerrorMessage(conn.get()) : "out of memory";
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return nullptr;
}

// Runs `sql` on a connection of ConnectWithoutTimeLimits. The result when it succeeded;
// otherwise null, with `error` holding the server's words and `state` its SQLSTATE.
Result Execute(PGconn* conn, const std::string& sql, std::string& error,
               std::string* state = nullptr) {
    Result result(PQexec(conn, sql.c_str()));
    if (Succeeded(result)) return result;
    error = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    if (state != nullptr) {
        const char* code = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        *state = code ? code : "";
    }
    return nullptr;
}

// Makes one change of the schema, recording `stampVersion` (when not 0) with it. A
// change in a transaction waits for its table lock a little at a time.
bool MakeSchemaChange(PGconn* conn, const SchemaChange& change, int stampVersion,
                      std::string& error) {
    const std::string stamp = "UPDATE schema_version SET version = " + std::to_string(stampVersion);
    if (change.concurrentIndex != nullptr) {
        const std::string index = change.concurrentIndex;
        const Result invalid =
            Execute(conn,
                    "SELECT 1 FROM pg_index WHERE NOT indisvalid AND indexrelid = to_regclass('" +
                        index + "')",
                    error);
        if (!invalid) return false;
        if (PQntuples(invalid.get()) > 0 &&
            !Execute(conn, "DROP INDEX CONCURRENTLY IF EXISTS " + index, error)) {
            return false;
        }
        return Execute(conn, change.sql, error) &&
               (stampVersion == 0 || Execute(conn, stamp, error));
    }
    for (int attempt = 1;; ++attempt) {
        std::string state;
        if (Execute(conn, "BEGIN", error) &&
            Execute(conn, std::string("SET LOCAL lock_timeout = '") + kSchemaLockWait + "'",
                    error) &&
            Execute(conn, change.sql, error, &state) &&
            (stampVersion == 0 || Execute(conn, stamp, error)) && Execute(conn, "COMMIT", error)) {
            return true;
        }
        std::string ignored;
        Execute(conn, "ROLLBACK", ignored);
        // 55P03: the lock was not had in time.
        if (state != "55P03" || attempt == kSchemaLockTries) return false;
        ReportError("schema", "the links table is in use; trying again");
    }
}

// Creates the schema or brings it up to date, one instance at a time: the others wait
// (without a snapshot, which an index built concurrently would wait for) until it is
// done. False, with `error` saying why, when the database cannot be brought to the
// version this program knows (or is newer).
bool UpgradeSchema(const std::string& uri, std::string& error) {
    const OwnedConnection conn = ConnectWithoutTimeLimits(uri, error);
    if (!conn) return false;
    const std::string tryLock = std::string("SELECT pg_try_advisory_lock(") + kSchemaLockKey + ")";
    for (bool reported = false;;) {
        const Result locked = Execute(conn.get(), tryLock, error);
        if (!locked) return false;
        if (PQgetvalue(locked.get(), 0, 0)[0] == 't') break;
        if (!std::exchange(reported, true)) {
            ReportError("schema", "waiting for another instance to bring the schema up to date");
        }
        std::this_thread::sleep_for(kSchemaWaitPoll);
    }
    // The session's lock goes with the connection.
    if (!Execute(conn.get(),
                 "CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL);"
                 "INSERT INTO schema_version SELECT 0"
                 " WHERE NOT EXISTS (SELECT FROM schema_version)",
                 error)) {
        return false;
    }
    const Result read = Execute(conn.get(), "SELECT version FROM schema_version", error);
    if (!read) return false;
    const long version = std::strtol(PQgetvalue(read.get(), 0, 0), nullptr, 10);
    if (version > kSchemaVersion) {
        error = "the database has schema version " + std::to_string(version) +
                ", newer than this program knows (" + std::to_string(kSchemaVersion) + ")";
        return false;
    }
    if (version > 0 && version < kSchemaVersion) {
        const std::string note = "upgrading the schema from version " + std::to_string(version) +
                                 " to " + std::to_string(kSchemaVersion);
        ReportError("schema", note.c_str());
    }
    for (std::size_t i = 0; i < std::size(kSchemaChanges); ++i) {
        const SchemaChange& change = kSchemaChanges[i];
        if (change.version <= version) continue;
        const bool lastOfVersion =
            i + 1 == std::size(kSchemaChanges) || kSchemaChanges[i + 1].version != change.version;
        if (!MakeSchemaChange(conn.get(), change, lastOfVersion ? change.version : 0, error)) {
            return false;
        }
    }
    return true;
}

// Whether PostgreSQL's text can hold `value`: UTF-8 without NUL (libpq would end the
// parameter at a NUL, so "a\0b" would be looked up as "a"). No stored alias or address
// is anything else.
bool FitsInText(std::string_view value) {
    return value.find('\0') == std::string_view::npos && IsValidUtf8(value);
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
        const std::string maxVisits = std::to_string(kMaxVisits);
        const std::array<std::pair<const char*, std::string>, 11> statements = {{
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
            {"disabled_for",
             "SELECT " + columns + " FROM links WHERE long_url = $1 AND state = 1 LIMIT 1"},
            {"lock_visited",
             "SELECT 1 FROM links WHERE id = ANY($1::bigint[]) ORDER BY id FOR UPDATE"},
            // Counts stop at kMaxVisits; numeric, so that the sum itself cannot overflow.
            {"add_visits", "UPDATE links SET visits = least(links.visits::numeric + v.count, " +
                               maxVisits +
                               ")::bigint FROM unnest($1::bigint[], $2::bigint[]) AS v(id, count)"
                               " WHERE links.id = v.id"},
            {"newest", "SELECT " + columns +
                           " FROM links WHERE state < 2 ORDER BY created_at DESC, id DESC"
                           " LIMIT $1"},
            {"set_state",
             "UPDATE links SET state = $1, state_reason = $2 WHERE alias = $3 AND state < 2"},
            {"release", "DELETE FROM links WHERE alias = $1 AND state = 2 AND NOT generated"},
            // sum(bigint) is numeric: no overflow, only a total past the largest bigint.
            {"stats",
             "SELECT count(*), least(coalesce(sum(visits), 0), 9223372036854775807)::bigint,"
             " count(*) FILTER (WHERE created_at >= $1) FROM links WHERE state < 2"},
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
    if (!UpgradeSchema(uri, error)) return nullptr;
    std::unique_ptr<PostgresLinkStore> store(new PostgresLinkStore(uri, limits));
    auto connection = store->Connect(Clock::now() + kOpenConnectTime, &error);
    if (!connection) return nullptr;
    connection->deadline = Clock::time_point::max();
    if (!connection->Prepare()) {
        error = PQerrorMessage(connection->conn);
        if (!error.empty() && error.back() == '\n') error.pop_back();
        return nullptr;
    }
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
    if (!FitsInText(key)) return {LookupStatus::NotFound, {}};
    LookupResult result{LookupStatus::Failed, {}};
    bool trial = false;
    {
        // Reads failed and none has succeeded since: one request at a time tries the
        // database and the others fail at once, so that requests do not hold request
        // threads one after another, each for its whole time, while the database
        // cannot answer them, and the first request after it recovers goes through.
        std::lock_guard lock(healthMutex_);
        if (reads_.failed && Clock::now() - reads_.at < kFailureMemory) {
            if (readTrial_) return result;
            readTrial_ = trial = true;
        }
    }
    const auto deadline = RequestDeadline();
    for (int attempt = 0; attempt < 2; ++attempt) {
        Lease connection = Borrow(deadline);
        if (!connection) break;
        result = connection->Find(statement, key);
        if (result.status != LookupStatus::Failed || !connection->broken) break;
    }
    std::lock_guard lock(healthMutex_);
    reads_ = {result.status == LookupStatus::Failed, Clock::now()};
    if (trial) readTrial_ = false;
    return result;
}

LookupResult PostgresLinkStore::FindByAlias(std::string_view alias) {
    return Find("by_alias", alias);
}

LookupResult PostgresLinkStore::FindGeneratedFor(std::string_view longUrl) {
    return Find("generated_for", longUrl);
}

LookupResult PostgresLinkStore::FindDisabledFor(std::string_view longUrl) {
    return Find("disabled_for", longUrl);
}

// After a failed write, a write (of a row to itself) says whether writes work again.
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
        const bool probeWrite = writes_.failed;
        if (healthStopping_ ||
            (!probeWrite && !reads_.failed && now - reads_.at < kHealthProbeInterval)) {
            continue;
        }
        lock.unlock();
        const auto deadline = now + limits_.requestTime;
        if (probe && probe->broken) probe.reset();
        if (!probe) probe = Connect(deadline, nullptr);
        bool ok = false, wrote = false;
        if (probe) {
            probe->deadline = deadline;
            // Through the links table, so that a lock on it shows.
            ok = Succeeded(probe->Run("health", "SELECT 1 FROM links LIMIT 1"));
            // After a failed write, a write of a row to itself says whether writes work
            // again, so that health comes back without waiting for a request's write.
            wrote = ok && probeWrite &&
                    Succeeded(probe->Run("health", "UPDATE schema_version SET version = version"));
        }
        lock.lock();
        reads_ = {!ok, Clock::now()};
        if (probeWrite && writes_.at < now) writes_ = {!wrote, Clock::now()};  // unless fresher
    }
}

void PostgresLinkStore::CountVisit(const Link& link) {
    std::lock_guard lock(visitsMutex_);
    ++pendingVisits_[link.id];
}

PostgresLinkStore::VisitsWritten PostgresLinkStore::WriteVisits(const VisitCounts& visits,
                                                                Clock::time_point deadline) {
    Lease connection = Borrow(deadline);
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
                ReportError("visit count", "the database did not confirm; counts dropped");
            } else if (written == VisitsWritten::No) {
                if (last) {
                    ReportError("visit count", "the database is unreachable; counts dropped");
                } else {
                    for (const auto& [id, count] : visits) {
                        pendingVisits_[id] = SaturatingAdd(pendingVisits_[id], count);
                    }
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
    // A cursor in a read-only transaction reads from one snapshot a page at a time, on a
    // connection of its own without the request path's time limits, so that neither
    // the table's size nor the reader's pace cuts the walk short.
    std::string error;
    const OwnedConnection conn = ConnectWithoutTimeLimits(uri_, error);
    const std::size_t pageRows = std::max<std::size_t>(limits_.exportPageRows, 1);
    const std::string fetch =
        "FETCH FORWARD " + std::to_string(pageRows) + " FROM links_in_alias_order";
    bool ok = conn &&
              Execute(conn.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", error) &&
              Execute(conn.get(),
                      std::string("DECLARE links_in_alias_order NO SCROLL CURSOR FOR SELECT ") +
                          kLinkColumns + " FROM links ORDER BY alias COLLATE \"C\"",
                      error);
    for (bool more = ok; more;) {
        const Result page = Execute(conn.get(), fetch, error);
        if (!page) {
            ok = false;
            break;
        }
        const int rows = PQntuples(page.get());
        for (int row = 0; row < rows && more; ++row) more = visit(ReadLinkRow(page.get(), row));
        more = more && static_cast<std::size_t>(rows) == pageRows;
    }
    if (!ok) ReportError("export", error.c_str());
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
    if (!FitsInText(alias)) return ChangeOutcome::NotFound;
    if (!FitsInText(reason)) return ChangeOutcome::Failed;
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
    if (!FitsInText(alias)) return ChangeOutcome::NotFound;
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
