#pragma once

#include <optional>

#include "common/text.h"

namespace brenvik {

// The address Open may hand to the shell: `text` without the ASCII white
// space around it, when that is an http:// or https:// address (the scheme in
// any case) with a host, holding no white space, control character, quote,
// angle bracket, backslash, ^, `, {, | or }. Any other text, the empty one
// included, gives nullopt: a local program, a share, a file or an option
// never reaches the shell.
std::optional<Text> WebAddressToOpen(const Text& text);

}  // namespace brenvik
