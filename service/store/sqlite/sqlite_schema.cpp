#include "service/store/sqlite/sqlite_schema.h"

#include <array>
#include <optional>
#include <span>
#include <string>

#include "service/store/shared/schema_upgrade.h"
#include "service/store/sqlite/sqlite_connection.h"

namespace brenvik {

namespace {

struct SqliteSchemaStep {
    int version;
    std::string sql;  // any number of statements
};

// The schema, one step per version. Steps are only ever appended. Step 1 also fits
// databases made before the schema carried a version, which hold exactly its tables.
std::array<SqliteSchemaStep, 4> SchemaSteps() {
    const std::string notDeleted(kNotDeletedSql);
    return {{
        // 1: the links; one generated alias per address, so that racing requests for
        // the same address end with one link as well.
        {1,
         "CREATE TABLE IF NOT EXISTS links ("
         " id INTEGER PRIMARY KEY,"
         " alias TEXT NOT NULL,"
         " long_url TEXT NOT NULL,"
         " generated INTEGER NOT NULL,"
         " created_at INTEGER NOT NULL,"
         " visits INTEGER NOT NULL DEFAULT 0);"
         "CREATE UNIQUE INDEX IF NOT EXISTS links_alias ON links(alias);"
         "CREATE UNIQUE INDEX IF NOT EXISTS links_generated_url ON links(long_url)"
         " WHERE generated = 1;"},
        // 2: what an operator did with a link; a deleted link's address may get a new
        // generated alias.
        {2,
         "ALTER TABLE links ADD COLUMN state INTEGER NOT NULL DEFAULT 0;"
         "ALTER TABLE links ADD COLUMN state_reason TEXT NOT NULL DEFAULT '';"
         "DROP INDEX links_generated_url;"
         "CREATE UNIQUE INDEX links_generated_url ON links(long_url)"
         " WHERE generated = 1 AND " +
             notDeleted +
             ";"
             "CREATE INDEX links_created ON links(created_at);"},
        // 3: visits appended as they come, folded into links.visits later.
        {3, "CREATE TABLE visit_log (alias TEXT NOT NULL, visits INTEGER NOT NULL);"},
        // 4: visits counted against the link, not its alias, which a release frees for
        // another link; the ids of released links, never given again; and the disabled
        // links by address, which no new link may take.
        {4,
         "ALTER TABLE visit_log RENAME TO visit_log_by_alias;"
         "CREATE TABLE visit_log (link_id INTEGER NOT NULL, visits INTEGER NOT NULL);"
         "INSERT INTO visit_log (link_id, visits) SELECT l.id, v.visits FROM visit_log_by_alias v"
         " JOIN links l ON l.alias = v.alias ORDER BY v.rowid;"
         "DROP TABLE visit_log_by_alias;"
         "CREATE TABLE released_ids (id INTEGER PRIMARY KEY);"
         "CREATE INDEX links_disabled_url ON links(long_url) WHERE state = 1;"},
    }};
}

// The whole upgrade is one transaction: a failed step leaves the database as it was.
class SqliteSchema final : public SchemaBackEnd<SqliteSchemaStep> {
public:
    explicit SqliteSchema(SqliteConnection& db) : db_(db) {}

    std::optional<int> Start(std::string& /*error*/) override {
        if (!db_.Run("BEGIN IMMEDIATE")) return std::nullopt;
        began_ = true;
        Statement version;
        if (!db_.Run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)") ||
            !version.Prepare(db_.db(), "SELECT version FROM schema_version")) {
            return std::nullopt;
        }
        hasRow_ = sqlite3_step(version.get()) == SQLITE_ROW;
        return hasRow_ ? sqlite3_column_int(version.get(), 0) : 0;
    }

    void TooNew(int found, int known, std::string& /*error*/) override {
        db_.events().Line("brenvik-shortd: database: schema version " + std::to_string(found) +
                          " is newer than this program knows (" + std::to_string(known) + ")");
    }

    bool Apply(const SqliteSchemaStep& step, int stamp, std::string& /*error*/) override {
        if (sqlite3_exec(db_.db(), step.sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            return false;
        }
        if (stamp == 0) return true;
        const std::string version = std::to_string(stamp);
        const bool stamped =
            db_.Run(hasRow_ ? "UPDATE schema_version SET version = " + version
                            : "INSERT INTO schema_version VALUES (" + version + ")");
        hasRow_ = hasRow_ || stamped;
        return stamped;
    }

    bool Finish(bool upgraded, std::string& /*error*/) override {
        if (upgraded && db_.Run("COMMIT")) return true;
        if (began_) db_.Run("ROLLBACK");
        return false;
    }

private:
    SqliteConnection& db_;
    bool began_ = false;
    bool hasRow_ = false;  // schema_version holds its one row
};

}  // namespace

bool UpgradeSqliteSchema(SqliteConnection& db) {
    const auto steps = SchemaSteps();
    SqliteSchema schema(db);
    std::string error;
    return UpgradeSchema(std::span<const SqliteSchemaStep>(steps), schema, error);
}

}  // namespace brenvik
