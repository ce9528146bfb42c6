#include "service/cli/process_settings.h"

#include <malloc.h>
#include <signal.h>

#include "service/store/sqlite/sqlite_library.h"

namespace brenvik {

void ApplyProcessSettings(const ProcessSettings& settings) {
    ConfigureSqliteLibrary();
    if (settings.ignoreBrokenPipe) signal(SIGPIPE, SIG_IGN);
    if (settings.keepFreedMemory) {
        // An import allocates and frees blocks of links all the way through. By default
        // glibc hands large freed blocks back to the kernel and takes them again, zeroed,
        // at the next block: in a virtual machine that returns freed memory to its host
        // this zeroing and faulting took a third of an import of ten million links. The
        // process is gone when the import is done, so it keeps what it has freed.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
}

}  // namespace brenvik
