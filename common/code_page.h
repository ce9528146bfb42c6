#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace brenvik {

// The system's one conversion between a Text (code page 936) and Unicode.
// Towards a Text, characters the code page lacks become '?' and the result
// ends at the first U+0000. Towards Unicode, a byte sequence that is not valid
// code page 936 becomes '?' as well.
std::u16string TextToUnicode(const Text& text);
Text UnicodeToText(std::u16string_view text);

// UnicodeToText for a web address: each character the code page lacks (and
// each lone surrogate, as U+FFFD) becomes its UTF-8 bytes as %XX, so that the
// address reaches the service whole. Characters the code page holds go as
// UnicodeToText puts them; the result ends at the first U+0000 all the same.
Text AddressToText(std::u16string_view address);

// True when every character up to the first U+0000 has a code page 936 form.
bool FitsCodePage(std::u16string_view text);

}  // namespace brenvik
