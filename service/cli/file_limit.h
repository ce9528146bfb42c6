#pragma once

#include <cstdint>

namespace brenvik {

// Descriptors kept back from connections: the database and its journal for every
// reader, the PostgreSQL connections, the server's event descriptors, the log.
inline constexpr std::uint64_t kReservedFiles = 256;

// The connections a process may keep open under a limit of `openFiles` descriptors:
// the limit less kReservedFiles, or half of a limit too small for that; at least 8.
unsigned ConnectionsWithinFileLimit(std::uint64_t openFiles);

// This process's limit of open descriptors (the soft RLIMIT_NOFILE); 1024 when the
// system does not say.
std::uint64_t OpenFileLimit();

}  // namespace brenvik
