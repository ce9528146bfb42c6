#pragma once

#include <string>
#include <string_view>

namespace brenvik {

// The text with every character that can drive a terminal written as an
// escape: C0 controls and DEL as \xNN, C1 controls and the bidirectional
// formatting characters (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069)
// as \uNNNN. Everything else, a backslash among it, stays as it is.
std::u16string EscapeControlCharacters(std::u16string_view text);

}  // namespace brenvik
