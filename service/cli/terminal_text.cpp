#include "service/cli/terminal_text.h"

#include <cstdio>

#include "common/utf8.h"

namespace brenvik {

namespace {

// U+061C, U+200E and U+200F are marks; U+202A to U+202E embeddings and overrides;
// U+2066 to U+2069 isolates.
bool IsBidiFormatting(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[16];
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto codePoint = NextCodePoint(text, pos);
        // On a byte that does not start valid UTF-8, only that one byte is escaped and skipped, so
        // a valid sequence right after it is still decoded; the byte 0xFF becomes the four
        // characters "\xff".
        if (!codePoint) {
            pos = start + 1;
            std::snprintf(escape, sizeof escape, "\\x%02x",
                          static_cast<unsigned char>(text[start]));
            out += escape;
        } else if (*codePoint == '\\') {
            out += "\\\\";
        } else if (*codePoint < 0x80 && IsControl(*codePoint)) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(*codePoint));
            out += escape;
        } else if (IsControl(*codePoint) || IsBidiFormatting(*codePoint)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(*codePoint));
            out += escape;
        } else {
            // Copies the code point's original bytes, not a re-encoding.
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

}  // namespace brenvik
