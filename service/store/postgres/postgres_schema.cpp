#include "service/store/postgres/postgres_schema.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "service/core/link.h"
#include "service/store/postgres/postgres_connection.h"
#include "service/store/shared/schema_upgrade.h"

namespace brenvik {

namespace {

// Any one key, so that instances starting together create the schema one at a time.
constexpr const char* kSchemaLockKey = "7311042019";

// One change of the schema. A version's changes may be cut short by a crash before the
// version is recorded, so each may run again on what it already changed.
struct SchemaChange {
    int version;  // a database at version N has had the changes of 1..N
    std::string sql;
    // For CREATE INDEX CONCURRENTLY, which runs outside a transaction and keeps the
    // table open to reads and writes meanwhile: the index, dropped first when an
    // earlier try left it invalid. Null for a change made in a transaction of its own.
    const char* concurrentIndex = nullptr;
};

// Changes are only ever appended, so that any older database can be brought up to date.
std::array<SchemaChange, 5> SchemaChanges() {
    const std::string notDeleted(kNotDeletedSql);
    return {{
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
         " EXCLUDE USING hash (long_url WITH =) WHERE (generated AND " +
             notDeleted + ")"},
        {2, "CREATE INDEX CONCURRENTLY IF NOT EXISTS links_created ON links (created_at)",
         "links_created"},
        // 3: the disabled links by address, which no new link may take.
        {3,
         "CREATE INDEX CONCURRENTLY IF NOT EXISTS links_disabled_url ON links USING hash (long_url)"
         " WHERE state = 1",
         "links_disabled_url"},
    }};
}

// A change that must lock the table waits at most this long for the lock at a time, so
// that requests queued behind its wait get through between tries.
constexpr const char* kSchemaLockWait = "2s";
constexpr int kSchemaLockTries = 30;
// How often an instance waiting for another's upgrade asks whether it is done.
constexpr auto kSchemaWaitPoll = std::chrono::milliseconds(200);

// Makes one change of the schema, recording `stampVersion` (when not 0) with it. A
// change in a transaction waits for its table lock a little at a time.
bool MakeSchemaChange(PGconn* conn, EventLog& log, const SchemaChange& change, int stampVersion,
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
        ReportError(log, "schema", "the links table is in use; trying again");
    }
}

// The upgrade runs on a connection of its own, holding a session lock that other
// instances wait for; each change commits on its own (an index built concurrently
// cannot be part of a transaction).
class PostgresSchema final : public SchemaBackEnd<SchemaChange> {
public:
    PostgresSchema(PGconn* conn, EventLog& log) : conn_(conn), log_(log) {}

    std::optional<int> Start(std::string& error) override {
        const std::string tryLock =
            std::string("SELECT pg_try_advisory_lock(") + kSchemaLockKey + ")";
        for (bool reported = false;;) {
            const Result locked = Execute(conn_, tryLock, error);
            if (!locked) return std::nullopt;
            if (PQgetvalue(locked.get(), 0, 0)[0] == 't') break;
            if (!std::exchange(reported, true)) {
                ReportError(log_, "schema",
                            "waiting for another instance to bring the schema up to date");
            }
            std::this_thread::sleep_for(kSchemaWaitPoll);
        }
        // The session's lock goes with the connection.
        if (!Execute(conn_,
                     "CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL);"
                     "INSERT INTO schema_version SELECT 0"
                     " WHERE NOT EXISTS (SELECT FROM schema_version)",
                     error)) {
            return std::nullopt;
        }
        const Result read = Execute(conn_, "SELECT version FROM schema_version", error);
        if (!read) return std::nullopt;
        return static_cast<int>(std::strtol(PQgetvalue(read.get(), 0, 0), nullptr, 10));
    }

    void TooNew(int found, int known, std::string& error) override {
        error = "the database has schema version " + std::to_string(found) +
                ", newer than this program knows (" + std::to_string(known) + ")";
    }

    void Upgrading(int from, int to) override {
        const std::string note = "upgrading the schema from version " + std::to_string(from) +
                                 " to " + std::to_string(to);
        ReportError(log_, "schema", note.c_str());
    }

    bool Apply(const SchemaChange& change, int stamp, std::string& error) override {
        return MakeSchemaChange(conn_, log_, change, stamp, error);
    }

private:
    PGconn* const conn_;
    EventLog& log_;
};

}  // namespace

bool UpgradePostgresSchema(const std::string& uri, EventLog& log, std::string& error) {
    const OwnedConnection conn = ConnectWithoutTimeLimits(uri, error);
    if (!conn) return false;
    const auto changes = SchemaChanges();
    PostgresSchema schema(conn.get(), log);
    return UpgradeSchema(std::span<const SchemaChange>(changes), schema, error);
}

}  // namespace brenvik
