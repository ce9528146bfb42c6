#include "service/store/sqlite/sqlite_library.h"

#include <sqlite3.h>

namespace brenvik {

void ConfigureSqliteLibrary() {
    // SQLite's memory statistics take one process-wide lock around every allocation,
    // which request threads reading at once would queue on; nothing here reads them.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

}  // namespace brenvik
