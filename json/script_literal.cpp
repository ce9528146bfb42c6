#include "json/script_literal.h"

#include <string>

#include "common/code_page.h"
#include "common/unicode_escape.h"

namespace brenvik {

Text ScriptStringLiteral(const Text& value) {
    // Escaping the Unicode form rather than the GBK bytes leaves nothing to the
    // code page: the engine sees the same characters as from a bare Text.
    const std::u16string characters = TextToUnicode(value);
    std::string literal;
    literal.reserve(characters.size() + 2);
    literal += '\'';
    for (char16_t c : characters) {
        if (c == u'\'' || c == u'\\') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            literal += static_cast<char>(c);
        } else {
            AppendUnicodeEscape(literal, c);
        }
    }
    literal += '\'';
    return Text(std::string_view(literal));
}

}  // namespace brenvik
