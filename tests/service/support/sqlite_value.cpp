/*
 * Reads the first column of the first row a SQLite statement yields, or "" when open, prepare or
 * step fails or the value is NULL.
 */
#include "sqlite_value.h"

#include <sqlite3.h>

namespace brenvik::testing {

std::string SqliteValue(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
    }
    // Called even when the open failed, since sqlite3_open can still return a handle that must be
    // released.
    sqlite3_close(db);
    return value;
}

}  // namespace brenvik::testing
