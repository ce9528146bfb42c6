#pragma once

#include <string>

namespace brenvik {

// $XDG_DATA_HOME/brenvik/links.db, or ~/.local/share/brenvik/links.db.
std::string DefaultDatabasePath();

// Makes the folders above the file `path` that are missing (mode 0700); false, with
// `error` saying which and why, when one cannot be made.
bool MakeParentFolders(const std::string& path, std::string& error);

}  // namespace brenvik
