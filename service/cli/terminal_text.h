#pragma once

#include <string>
#include <string_view>

namespace brenvik {

// Text as an operator command prints it to a terminal: controls (C0, DEL, C1),
// bidirectional formatting characters and bytes that are not UTF-8 could move the
// cursor, send terminal commands or show text in another order than stored, so
// each is written as an escape ("\x1b", "\u202e"), and "\" as "\\". Anything else,
// Chinese text included, stays as it is.
std::string TerminalText(std::string_view text);

}  // namespace brenvik
