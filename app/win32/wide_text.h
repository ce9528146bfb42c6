#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace brenvik {

// The crossing between the Unicode window API and the system's Texts, through
// the one code-page conversion of common/: characters code page 936 lacks
// become '?', and a string ends at its first U+0000.
std::wstring ToWide(const Text& text);
Text FromWide(std::wstring_view text);
// The text as a web address: characters code page 936 lacks as percent-encoded UTF-8.
Text AddressFromWide(std::wstring_view text);

}  // namespace brenvik
