#include "common/code_page.h"

#include <algorithm>

#include "common/charset_converter.h"
#include "common/percent_encoding.h"
#include "common/utf8.h"

namespace brenvik {
namespace {

// Code page 936 leaves the ASCII range as it is, so the common case needs no converter.
constexpr const char* kCodePage = "CP936";

// The length of the character at `at`: two units for a surrogate pair, else one.
std::size_t CharacterLength(std::u16string_view text, std::size_t at) {
    const bool pair = text[at] >= 0xD800 && text[at] <= 0xDBFF && at + 1 < text.size() &&
                      text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
    return pair ? 2 : 1;
}

// The code page form of one character, or false when the page lacks it. The
// converter's stand-in for a missing character is a byte no form of a
// non-ASCII character holds.
bool EncodeCharacter(std::u16string_view character, std::string& out) {
    constexpr char kMissing = '\x01';
    std::string encoded;
    EncodeCharset(character, kCodePage, kMissing, encoded);
    if (encoded.empty() || encoded.find(kMissing) != std::string::npos) return false;
    out += encoded;
    return true;
}

}  // namespace

std::u16string TextToUnicode(const Text& text) {
    std::string_view bytes = text.view();
    if (IsAscii(bytes)) return std::u16string(bytes.begin(), bytes.end());
    std::u16string out;
    DecodeCharset(bytes, kCodePage, u'?', out);
    return out;
}

Text UnicodeToText(std::u16string_view text) {
    text = text.substr(0, text.find(u'\0'));
    if (IsAscii(text)) {
        std::string narrow(text.begin(), text.end());
        return Text(std::string_view(narrow));
    }
    std::string out;
    EncodeCharset(text, kCodePage, '?', out);
    return Text(std::string_view(out));
}

Text AddressToText(std::u16string_view address) {
    address = address.substr(0, address.find(u'\0'));
    std::string out;
    for (std::size_t at = 0; at < address.size();) {
        const std::size_t length = CharacterLength(address, at);
        const std::u16string_view character = address.substr(at, length);
        if (character[0] < 0x80)
            out += static_cast<char>(character[0]);
        else if (!EncodeCharacter(character, out))
            out += PercentEncode(UnicodeToUtf8(character), [](unsigned char) { return false; });
        at += length;
    }
    return Text(std::string_view(out));
}

bool FitsCodePage(std::u16string_view text) {
    text = text.substr(0, text.find(u'\0'));
    std::string ignored;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CharacterLength(text, at);
        if (text[at] >= 0x80 && !EncodeCharacter(text.substr(at, length), ignored)) return false;
        at += length;
    }
    return true;
}

Text Text::FromUtf8(std::string_view utf8) { return UnicodeToText(Utf8ToUnicode(utf8)); }

}  // namespace brenvik
