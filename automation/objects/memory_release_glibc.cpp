#include <malloc.h>

#include "automation/objects/memory_release.h"

namespace brenvik {

// glibc keeps freed blocks below its (self-raising) mapping threshold in its
// heaps; trimming returns whole free pages.
void ReleaseFreedMemory() { malloc_trim(0); }

}  // namespace brenvik
