#pragma once

// service/transfer: export and import of every link as JSON Lines.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "service/core/transfer_store.h"

namespace brenvik {

// An export is JSON Lines: one link a line as LinkToJson writes it
// (service/json/link_json.h), then a closing line.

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
