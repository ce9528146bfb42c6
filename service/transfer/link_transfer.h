#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "service/core/transfer_store.h"

namespace brenvik {

// One link as a JSON Lines record:
// {"alias":…,"longurl":…,"generated":bool,"created":seconds,"visits":count}
std::string LinkToJsonLine(const Link& link);

// The link of one record, or empty with `why` set. Unknown members are ignored;
// alias and longurl are required and must pass the service's rules.
std::optional<Link> LinkFromJsonLine(std::string_view line, std::string& why);

// The line that closes an export: {"links":N}, N the links written before it, so that
// a file cut short (a failed export, a full disk, a broken pipe) can be told apart.
std::string ClosingLine(std::int64_t links);
// N when `line` is a closing line.
std::optional<std::int64_t> ClosingLineCount(std::string_view line);

// Writes every link, one record a line, then the closing line. False (with `error`)
// on a read or write failure; the closing line is then not written.
bool ExportLinks(TransferStore& store, std::FILE* out, std::string& error);

struct ImportReport {
    bool ok = false;
    std::size_t inserted = 0;
    std::size_t alreadyPresent = 0;
    std::string error;  // names the line when one is at fault
};

// Reads records until end of input and adds them all or none. The input must end with
// a closing line counting the records before it (exports joined one after another
// each keep theirs); without one nothing is added.
ImportReport ImportLinks(TransferStore& store, std::FILE* in);

}  // namespace brenvik
