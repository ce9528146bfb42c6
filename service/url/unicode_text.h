#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenvik {

// Unicode properties of UTF-8 text, from libunistring's tables. Each takes text the
// caller has checked to be strict UTF-8.

// True when the text is in Normalization Form C.
bool IsNfc(std::string_view text);

// True when compatibility normalization (NFKC) leaves the text as it is: no
// fullwidth, mathematical, circled or ligature forms of other characters.
bool IsNfkc(std::string_view text);

// The text after compatibility normalization and case folding (NFKC, fold, NFKC):
// "ＡＤＭＩＮ" and "Admin" both become "admin". Empty when the library fails.
std::optional<std::string> CompatibilityCaseFold(std::string_view text);

// True when letters of more than one of Latin, Greek and Cyrillic appear: those
// scripts share look-alike letters ("а" and "a").
bool MixesLookAlikeScripts(std::string_view text);

}  // namespace brenvik
