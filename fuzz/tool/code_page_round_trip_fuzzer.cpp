// Valid code page 936 (GBK) bytes converted to UTF-8 and back through the
// stream road come back unchanged, and the UTF-8 in between is exactly their
// characters. Inputs that are not valid GBK, or hold a NUL (where a text
// ends), are passed over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/charset_converter.h"
#include "common/utf8.h"
#include "fuzz_check.h"
#include "shortening/convert_code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brenvik;
    using fuzzing::Check;
    const std::string_view gbk(reinterpret_cast<const char*>(data), size);
    if (gbk.find('\0') != std::string_view::npos) return 0;
    std::u16string characters;
    if (!DecodeCharset(gbk, "CP936", u'\uFFFD', characters) ||
        characters.find(u'\uFFFD') != std::u16string::npos) {
        return 0;
    }
    // GBK has more than one encoding of a few characters; only the one the
    // encoder writes can come back.
    std::string canonical;
    if (!EncodeCharset(characters, "CP936", '?', canonical) || canonical != gbk) return 0;

    const Bytes input(data, data + size);
    const Bytes utf8 = ConvertCodePage(input, "GBK", "UTF-8");
    const std::string expected = UnicodeToUtf8(characters);
    const std::string_view utf8View(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    Check(utf8View == expected, "GBK to UTF-8 gives the characters", expected, utf8View);

    const Bytes back = ConvertCodePage(utf8, "UTF-8", "GBK");
    const std::string_view backView(reinterpret_cast<const char*>(back.data()), back.size());
    Check(backView == gbk, "GBK to UTF-8 to GBK is the identity", gbk, backView);
    return 0;
}
