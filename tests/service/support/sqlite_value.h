#pragma once

#include <string>

namespace brenvik::testing {

// The first value of a statement run on a SQLite file beside the store, through a
// connection of its own that is closed again ("" when there is none).
std::string SqliteValue(const std::string& path, const std::string& sql);

}  // namespace brenvik::testing
