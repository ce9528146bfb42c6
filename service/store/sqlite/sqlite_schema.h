#pragma once

namespace brenvik {

class SqliteConnection;

// Brings the schema of the writer's database up to the version this program knows, in
// one transaction (a new database gets all of it). False when it cannot; the event
// log says so for a database newer than this program, the connection's error for the
// rest.
bool UpgradeSqliteSchema(SqliteConnection& db);

}  // namespace brenvik
