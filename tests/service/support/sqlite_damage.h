#pragma once

#include <string>

namespace brenvik::testing {

enum class Damage {
    PageType,   // a page type that does not exist: SQLite reports the page corrupt
    CellCount,  // the page claims one cell where it holds more: the rest vanish quietly
};

// Damages the leftmost leaf page of the table or index `name` in the SQLite file at
// `path`, whose pages must all be in the file (no connection open, no WAL left).
// False when the file could not be read or written, or the leaf has one cell only.
bool DamageFirstLeaf(const std::string& path, const std::string& name, Damage damage);

}  // namespace brenvik::testing
