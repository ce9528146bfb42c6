#include "automation/objects/memory_release.h"

namespace brenvik {

// C libraries without a trim call return freed memory on their own terms.
void ReleaseFreedMemory() {}

}  // namespace brenvik
