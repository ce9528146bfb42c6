#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/core/event_log.h"
#include "service/core/link_store.h"

namespace brenvik {

// The select list that reads a link (LinkColumns), with visits read up to kMaxVisits,
// where counts stop.
std::string PostgresLinkColumns();

// "brenvik-shortd: database: <what>: <message>" in the operator's log.
void ReportError(EventLog& log, const char* what, const char* message);

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool Succeeded(const Result& result);
std::string Text(const PGresult* result, int row, int column);
// A row of a statement that selects PostgresLinkColumns().
Link ReadLinkRow(const PGresult* result, int row);
// A PostgreSQL array literal of text elements, each quoted, so that any text
// (commas, braces, quotes, backslashes, the word NULL) comes through as it is.
std::string ArrayLiteral(const std::vector<std::string_view>& items);
// Whether PostgreSQL's text can hold `value`: UTF-8 without NUL (libpq would end the
// parameter at a NUL, so "a\0b" would be looked up as "a"). No stored alias or address
// is anything else.
bool FitsInText(std::string_view value);
// A deadlock, a lock wait given up, or a serialization failure: the statement lost
// to another session and may go through on another try.
bool IsContention(const PGresult* result);

struct ConnectionCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using OwnedConnection = std::unique_ptr<PGconn, ConnectionCloser>;

// A connection for work that rightly takes long, an export or a schema upgrade: none
// of the request path's time limits, and keepalives that notice a server gone away.
// Null, with `error` saying why, when the server cannot be reached.
OwnedConnection ConnectWithoutTimeLimits(const std::string& uri, std::string& error);

// Runs `sql` on a connection of ConnectWithoutTimeLimits. The result when it succeeded;
// otherwise null, with `error` holding the server's words and `state` its SQLSTATE.
Result Execute(PGconn* conn, const std::string& sql, std::string& error,
               std::string* state = nullptr);

// A connection of the request path: non-blocking, every statement answered by
// `deadline` or given up, with the store's statements prepared.
class PostgresConnection {
public:
    using Clock = std::chrono::steady_clock;

    explicit PostgresConnection(EventLog& log) : log_(log) {}
    ~PostgresConnection() { PQfinish(conn); }
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // Marks the connection broken when the failure was the connection's, not the
    // statement's, and reports it.
    void NoteFailure(const char* what, const PGresult* result);
    // Waits until the socket is ready for `events`; false when the deadline passed
    // first or the socket failed.
    bool WaitFor(short events) const;

    Result Run(const char* what, const char* sql);
    // Runs a prepared statement with text parameters (eight at most).
    Result RunPrepared(const char* what, const char* name,
                       std::initializer_list<const std::string*> params);
    bool Prepare();
    // Inserted, Clash (no row written), or Failed.
    InsertOutcome InsertRow(const Link& link);
    LookupResult Find(const char* statement, std::string_view key);

    EventLog& Log() const { return log_; }

    PGconn* conn = nullptr;
    bool broken = false;  // the link to the server is gone; drop, do not reuse
    // Statements not answered by then are given up and the connection dropped.
    Clock::time_point deadline = Clock::time_point::max();
    Clock::time_point idleSince{};

private:
    // Gives up on the statement under way: the connection cannot be used again.
    Result Abandon(const char* what);
    // The answer to the statement just sent, read without blocking past the deadline:
    // its last result, or null (the connection then broken) when none came in time.
    Result Await(const char* what);
    Result Finish(const char* what, bool sent);

    EventLog& log_;
};

}  // namespace brenvik
