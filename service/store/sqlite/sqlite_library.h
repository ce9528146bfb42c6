#pragma once

namespace brenvik {

// Sets the SQLite library's process-wide options: the one place that does. Called
// once at start-up, before any connection opens; SQLite refuses these options
// (harmlessly) once it is initialized, so a later call changes nothing.
void ConfigureSqliteLibrary();

}  // namespace brenvik
