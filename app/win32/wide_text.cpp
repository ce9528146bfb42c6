/*
 * Converts between window-API wide strings and Texts by copying UTF-16 code units one for one
 * through the common code-page conversions.
 */
#include "app/win32/wide_text.h"

#include "common/code_page.h"

namespace brenvik {

// The one-for-one element copies below depend on this size match.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the window API's strings are UTF-16");

std::wstring ToWide(const Text& text) {
    const std::u16string unicode = TextToUnicode(text);
    return std::wstring(unicode.begin(), unicode.end());
}

Text FromWide(std::wstring_view text) {
    return UnicodeToText(std::u16string(text.begin(), text.end()));
}

Text AddressFromWide(std::wstring_view text) {
    return AddressToText(std::u16string(text.begin(), text.end()));
}

}  // namespace brenvik
