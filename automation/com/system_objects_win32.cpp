#include "automation/class_registry.h"
#include "automation/objects/adodb_stream.h"

namespace brenvik {

// In the Windows build the HTTP request object and the script engine are the
// platform's, found through COM. The stream stays our own class, so that its
// conversions are the same on both platforms.
std::vector<ClassEntry> SystemClassEntries() {
    return {{"Adodb.Stream", "{5B2E8C1A-7D43-4F0E-9A61-3C8D2E4B7F03}", MakeAdodbStream}};
}

}  // namespace brenvik
