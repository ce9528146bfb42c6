/*
 * Rewrites UTF-16 text one code unit at a time, so that control and bidirectional formatting
 * characters show as visible backslash escapes.
 */
#include "app/cli/terminal_escape.h"

#include <cstdio>

namespace brenvik {
namespace {

bool IsBidiFormatting(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::u16string EscapeControlCharacters(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // Surrogates fall in none of the escaped ranges, so a surrogate pair passes through unchanged.
    for (const char16_t c : text) {
        const bool small = c < 0x20 || c == 0x7F;
        if (!small && !(c >= 0x80 && c <= 0x9F) && !IsBidiFormatting(c)) {
            out += c;
            continue;
        }
        char escape[8];
        std::snprintf(escape, sizeof escape, small ? "\\x%02X" : "\\u%04X",
                      static_cast<unsigned>(c));
        for (const char* p = escape; *p; ++p) out += static_cast<char16_t>(*p);
    }
    return out;
}

}  // namespace brenvik
