/*
 * Looks in the environment for a display, or a chosen Qt platform, before the toolkit starts.
 */
#include "app/qt/display_check.h"

#include <cstdlib>

namespace brenvik {
namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to the empty string counts as unset.
    return value && *value;
}

}  // namespace

bool HasDisplay() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

}  // namespace brenvik
