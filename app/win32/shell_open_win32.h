#pragma once

#include "common/text.h"

namespace brenvik {

// The shell's "open" operation: ShellExecuteW with `target` unchanged, no
// owner window, normally shown. True when the shell reports success.
bool ShellExecuteOpen(const Text& target);

}  // namespace brenvik
