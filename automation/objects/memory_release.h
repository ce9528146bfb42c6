#pragma once

namespace brenvik {

// Hands the memory the process has freed back to the system, where the C
// library would otherwise keep it for later use. Costs a walk over the free
// lists; for after a large piece of work is gone, not for every call.
void ReleaseFreedMemory();

}  // namespace brenvik
