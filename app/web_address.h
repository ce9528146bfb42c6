#pragma once

#include <optional>

#include "common/text.h"

namespace brenvik {

// The address Open may hand to the shell: `text` without the ASCII white
// space around it, when that is a web address (IsWebAddress). Any other text,
// the empty one included, gives nullopt: a local program, a share, a file or an
// option never reaches the shell.
std::optional<Text> WebAddressToOpen(const Text& text);

}  // namespace brenvik
