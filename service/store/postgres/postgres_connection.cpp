/*
 * Wraps libpq for the PostgreSQL store. Free helpers turn rows into Links, quote text arrays and
 * classify errors, and PostgresConnection drives one non-blocking connection. Each request-path
 * statement is sent with a PQsend call, and Finish passes it to Await, which flushes and reads
 * results through poll waits bounded by the connection's deadline. Missing the deadline or a
 * socket failure goes through Abandon, which marks the connection broken; NoteFailure decides
 * whether a failed statement breaks it too. Prepare must run on a fresh connection before
 * RunPrepared, InsertRow or Find use the statement names it registers.
 */
#include "service/store/postgres/postgres_connection.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/utf8.h"
#include "service/store/shared/link_columns.h"

namespace brenvik {

void ReportError(EventLog& log, const char* what, const char* message) {
    std::string line = std::string("brenvik-shortd: database: ") + what + ": " + message;
    // The prefix keeps the line non-empty, so back() is safe; one trailing newline of the message
    // is dropped so the report stays one log line.
    if (line.back() == '\n') line.pop_back();
    log.Line(line);
}

bool Succeeded(const Result& result) {
    // A null result, as when a statement was never answered, counts as a fatal error.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE;
}

std::string Text(const PGresult* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
}

std::string PostgresLinkColumns() {
    return LinkColumns("", "least(visits, " + std::to_string(kMaxVisits) + ")");
}

Link ReadLinkRow(const PGresult* result, int row) {
    Link link;
    link.alias = Text(result, row, kAliasColumn);
    link.longUrl = Text(result, row, kLongUrlColumn);
    // PostgreSQL's text form of a boolean is "t" or "f", so only the first character is checked.
    link.generated = PQgetvalue(result, row, kGeneratedColumn)[0] == 't';
    // strtoll without an end pointer reads as far as digits go, and reads 0 from text with none.
    link.createdAt = std::strtoll(PQgetvalue(result, row, kCreatedAtColumn), nullptr, 10);
    link.visits = std::strtoll(PQgetvalue(result, row, kVisitsColumn), nullptr, 10);
    // The smallint's text is cast straight to LinkState, with no check against its values.
    link.state = static_cast<LinkState>(std::atoi(PQgetvalue(result, row, kStateColumn)));
    link.stateReason = Text(result, row, kStateReasonColumn);
    link.id = std::strtoll(PQgetvalue(result, row, kIdColumn), nullptr, 10);
    return link;
}

// For the items a,b and x"y this yields {"a,b","x\"y"}: quoting keeps the comma inside the
// element, and the backslash escapes the quote.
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

OwnedConnection ConnectWithoutTimeLimits(const std::string& uri, std::string& error) {
    // Keywords and values are parallel arrays, both ended by nullptr. Keepalives probe after 5
    // idle seconds, every 2 seconds, and give up after 3 unanswered probes.
    const char* keywords[] = {"connect_timeout",  "keepalives",
                              "keepalives_idle",  "keepalives_interval",
                              "keepalives_count", "application_name",
                              "dbname",           "client_encoding",
                              "options",          nullptr};
    // The options turn off the server's statement, lock and idle-in-transaction timeouts for this
    // session only.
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
    // The final 1 lets libpq expand the URI given as dbname into its host, user and other parts.
    OwnedConnection conn(PQconnectdbParams(keywords, values, 1));
    if (conn && PQstatus(conn.get()) == CONNECTION_OK) return conn;
    // A null connection means libpq could not allocate one; otherwise its own message says why
    // connecting failed.
    error = conn ? PQerrorMessage(conn.get()) : "out of memory";
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return nullptr;
}

// PQexec blocks until the answer comes, so no deadline applies here.
Result Execute(PGconn* conn, const std::string& sql, std::string& error, std::string* state) {
    Result result(PQexec(conn, sql.c_str()));
    if (Succeeded(result)) return result;
    // The result's message when the server answered, otherwise the connection's, as when the link
    // dropped.
    error = result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    if (state != nullptr) {
        // With no result, or no SQLSTATE in it, `state` is set empty.
        const char* code = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        *state = code ? code : "";
    }
    return nullptr;
}

bool FitsInText(std::string_view value) {
    return value.find('\0') == std::string_view::npos && IsValidUtf8(value);
}

bool IsContention(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr &&
           (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "55P03") == 0 ||
            std::strcmp(state, "40001") == 0);
}

// A null result always breaks the connection, since it has no SQLSTATE; a statement error such as
// a constraint violation, with the socket still OK, leaves it usable. Either way the failure is
// reported.
void PostgresConnection::NoteFailure(const char* what, const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // Class 08 is a connection exception; 57P0x are server shutdown and start-up.
    if (PQstatus(conn) != CONNECTION_OK || state == nullptr || std::strncmp(state, "08", 2) == 0 ||
        std::strncmp(state, "57P0", 4) == 0) {
        broken = true;
    }
    ReportError(log_, what, result ? PQresultErrorMessage(result) : PQerrorMessage(conn));
}

// A deadline of time_point::max() makes poll wait without a timeout (-1).
bool PostgresConnection::WaitFor(short events) const {
    pollfd entry{PQsocket(conn), events, 0};
    if (entry.fd < 0) return false;
    while (true) {
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            // Rounded up, so 0.4 ms left waits 1 ms instead of a zero-timeout poll returning at
            // once; poll's int timeout is capped at INT32_MAX.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            timeout = static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX));
        }
        const int ready = poll(&entry, 1, timeout);
        if (ready > 0) return true;
        // A timeout (0) or EINTR loops back: the time left is computed again, and a passed
        // deadline returns false.
        if (ready < 0 && errno != EINTR) return false;
    }
}

Result PostgresConnection::Abandon(const char* what) {
    broken = true;
    ReportError(
        log_, what,
        Clock::now() >= deadline ? "no answer in time; connection dropped" : PQerrorMessage(conn));
    return nullptr;
}

Result PostgresConnection::Await(const char* what) {
    while (true) {
        // While sending, incoming data is also consumed so that neither side blocks on a full
        // buffer.
        const int unsent = PQflush(conn);
        if (unsent == 0) break;
        if (unsent < 0 || !WaitFor(POLLOUT | POLLIN) || !PQconsumeInput(conn)) {
            return Abandon(what);
        }
    }
    Result last;
    // Results are read until PQgetResult gives null, freeing earlier ones through reset; stopping
    // sooner would leave the connection busy for its next statement. A string of several
    // statements thus yields only its last result.
    while (true) {
        while (PQisBusy(conn)) {
            if (!WaitFor(POLLIN) || !PQconsumeInput(conn)) return Abandon(what);
        }
        PGresult* next = PQgetResult(conn);
        if (next == nullptr) return last;
        last.reset(next);
    }
}

Result PostgresConnection::Finish(const char* what, bool sent) {
    // PQsend failed, so nothing is awaited; NoteFailure with no result marks the connection
    // broken.
    if (!sent) {
        NoteFailure(what, nullptr);
        return nullptr;
    }
    Result result = Await(what);
    // Await's null already reported and broke the connection; only an answered failure is noted
    // here.
    if (result && !Succeeded(result)) NoteFailure(what, result.get());
    return result;
}

Result PostgresConnection::Run(const char* what, const char* sql) {
    return Finish(what, PQsendQuery(conn, sql) == 1);
}

Result PostgresConnection::RunPrepared(const char* what, const char* name,
                                       std::initializer_list<const std::string*> params) {
    // Lengths and formats are null, so each value is sent as text ending at its first NUL.
    std::array<const char*, 8> values{};
    int count = 0;
    for (const std::string* param : params) values[count++] = param->c_str();
    return Finish(what,
                  PQsendQueryPrepared(conn, name, count, values.data(), nullptr, nullptr, 0) == 1);
}

bool PostgresConnection::Prepare() {
    const std::string columns = PostgresLinkColumns();
    const std::string stored(kStoredLinkColumns);
    const std::string notDeleted(kNotDeletedSql);
    const std::string maxVisits = std::to_string(kMaxVisits);
    // The names here are those RunPrepared and Find are called with; insert_many unnests seven
    // parallel arrays into rows, and RETURNING tells which went in.
    const std::array<std::pair<const char*, std::string>, 11> statements = {{
        {"insert", "INSERT INTO links (" + stored +
                       ") VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING"},
        {"insert_many",
         "INSERT INTO links (" + stored +
             ") SELECT * FROM unnest($1::text[], $2::text[], $3::boolean[], $4::bigint[],"
             " $5::bigint[], $6::smallint[], $7::text[])"
             " ON CONFLICT DO NOTHING RETURNING alias, long_url, generated"},
        {"by_alias", "SELECT " + columns + " FROM links WHERE alias = $1"},
        {"generated_for",
         "SELECT " + columns + " FROM links WHERE long_url = $1 AND generated AND " + notDeleted},
        {"disabled_for",
         "SELECT " + columns + " FROM links WHERE long_url = $1 AND state = 1 LIMIT 1"},
        {"lock_visited", "SELECT 1 FROM links WHERE id = ANY($1::bigint[]) ORDER BY id FOR UPDATE"},
        // Counts stop at kMaxVisits; numeric, so that the sum itself cannot overflow.
        {"add_visits", "UPDATE links SET visits = least(links.visits::numeric + v.count, " +
                           maxVisits +
                           ")::bigint FROM unnest($1::bigint[], $2::bigint[]) AS v(id, count)"
                           " WHERE links.id = v.id"},
        {"newest", "SELECT " + columns + " FROM links WHERE " + notDeleted +
                       " ORDER BY created_at DESC, id DESC LIMIT $1"},
        {"set_state",
         "UPDATE links SET state = $1, state_reason = $2 WHERE alias = $3 AND " + notDeleted},
        {"release", "DELETE FROM links WHERE alias = $1 AND state = 2 AND NOT generated"},
        // sum(bigint) is numeric: no overflow, only a total past the largest bigint.
        {"stats",
         "SELECT count(*), least(coalesce(sum(visits), 0), 9223372036854775807)::bigint,"
         " count(*) FILTER (WHERE created_at >= $1) FROM links WHERE " +
             notDeleted},
    }};
    // The first statement that fails to prepare stops the loop, with its failure already reported
    // by Finish.
    for (const auto& [name, sql] : statements) {
        if (!Succeeded(
                Finish("prepare", PQsendPrepare(conn, name, sql.c_str(), 0, nullptr) == 1))) {
            return false;
        }
    }
    return true;
}

InsertOutcome PostgresConnection::InsertRow(const Link& link) {
    const std::string generated = link.generated ? "true" : "false";
    const std::string createdAt = std::to_string(link.createdAt);
    const std::string visits = std::to_string(link.visits);
    const std::string state = std::to_string(static_cast<int>(link.state));
    // Parameters in the order of kStoredLinkColumns, $1 to $7.
    const Result result = RunPrepared(
        "insert", "insert",
        {&link.alias, &link.longUrl, &generated, &createdAt, &visits, &state, &link.stateReason});
    if (!Succeeded(result)) return InsertOutcome::Failed;
    // PQcmdTuples gives "1" when the row went in and "0" when ON CONFLICT DO NOTHING skipped it.
    return std::strcmp(PQcmdTuples(result.get()), "1") == 0 ? InsertOutcome::Inserted
                                                            : InsertOutcome::Clash;
}

LookupResult PostgresConnection::Find(const char* statement, std::string_view key) {
    const std::string value(key);
    const Result result = RunPrepared("lookup", statement, {&value});
    if (!Succeeded(result)) return {LookupStatus::Failed, {}};
    if (PQntuples(result.get()) == 0) return {LookupStatus::NotFound, {}};
    // Only the first row is read, even when a statement such as generated_for matches several.
    return {LookupStatus::Found, ReadLinkRow(result.get(), 0)};
}

}  // namespace brenvik
