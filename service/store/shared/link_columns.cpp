/*
 * Builds the select list in LinkColumn order: four prefixed columns, the visits expression as
 * given and unprefixed, then three more prefixed.
 */
#include "service/store/shared/link_columns.h"

namespace brenvik {

std::string LinkColumns(std::string_view table, std::string_view visits) {
    std::string columns;
    for (const std::string_view column : {"alias", "long_url", "generated", "created_at"}) {
        columns.append(table).append(column).append(", ");
    }
    columns.append(visits);
    for (const std::string_view column : {"state", "state_reason", "id"}) {
        columns.append(", ").append(table).append(column);
    }
    return columns;
}

}  // namespace brenvik
