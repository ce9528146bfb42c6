#pragma once

#include <string>

#include "common/hex_digits.h"

namespace brenvik {

// Appends "\uXXXX" (four lower-case hex digits) for one UTF-16 code unit: the escape
// JSON and JavaScript string literals share. A character above U+FFFF takes two,
// one for each unit of its surrogate pair.
inline void AppendUnicodeEscape(std::string& out, char16_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kLowerHexDigits[(unit >> shift) & 0xF];
}

}  // namespace brenvik
