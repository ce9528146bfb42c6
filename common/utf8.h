#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik {

// The system's one UTF-8 codec, read two ways. The strict reading (the service's
// input: forms, aliases, hosts, database text) takes no overlong form, no encoded
// surrogate and nothing above U+10FFFF. The lenient reading (the desktop's libraries:
// libcurl, Duktape) differs only in letting encoded surrogates through.

// Strict: whether all of `bytes` is UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Strict: decodes the code point that starts at `pos` and moves `pos` past it; empty
// when the bytes there are not UTF-8 (then `pos` is left as it was).
std::optional<char32_t> NextCodePoint(std::string_view bytes, std::size_t& pos);

// Strict: `bytes` with each byte that starts no UTF-8 sequence replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view bytes);

// Appends the UTF-8 form of a code point the caller has checked to be at most U+10FFFF.
void AppendUtf8(std::string& out, char32_t codePoint);

// Lenient: UTF-8 to UTF-16, the way Duktape's strings need it. Encoded surrogates
// (CESU-8) pass through as code units; any other malformed byte becomes U+FFFD.
std::u16string Utf8ToUnicode(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string UnicodeToUtf8(std::u16string_view text);

// Whether every byte (or code unit) is below 0x80: text that needs no converting,
// normalizing or mapping.
bool IsAscii(std::string_view text);
bool IsAscii(std::u16string_view text);

}  // namespace brenvik
