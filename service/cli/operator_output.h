#pragma once

#include <cstdio>
#include <vector>

#include "service/core/link_store.h"

namespace brenvik {

// What the operator's commands print. Text that came from the store is written
// through TerminalText, except in JSON, which escapes it itself.

// `links list`: a header line, then a line a link, the aliases padded to one width.
void PrintLinkTable(std::FILE* out, const std::vector<Link>& links);

// `links list --format jsonl`: one JSON object a line.
void PrintLinkJsonLines(std::FILE* out, const std::vector<Link>& links);

// `links show`: one field a line.
void PrintLinkDetails(std::FILE* out, const Link& link);

// `stats`.
void PrintStoreStats(std::FILE* out, const StoreStats& stats);

}  // namespace brenvik
