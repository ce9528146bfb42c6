#pragma once

#include <string>
#include <string_view>

namespace brenvik {

// Where each field of a link is in a row read with LinkColumns.
enum LinkColumn : int {
    kAliasColumn = 0,
    kLongUrlColumn,
    kGeneratedColumn,
    kCreatedAtColumn,
    kVisitsColumn,
    kStateColumn,
    kStateReasonColumn,
    kIdColumn,
};

// The columns an insert writes, in the order its values follow (the id is the
// store's own choice).
inline constexpr std::string_view kStoredLinkColumns =
    "alias, long_url, generated, created_at, visits, state, state_reason";

// The select list that reads a link, in LinkColumn order. `table` prefixes each
// column ("l." for a query that names the table so); `visits` is what is read for
// the count, in place of the stored column (which it may add to or cap).
std::string LinkColumns(std::string_view table = "", std::string_view visits = "visits");

}  // namespace brenvik
