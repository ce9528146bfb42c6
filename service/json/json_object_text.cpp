// The JSON syntax is jansson's; this file only settles the forms of its escapes.

#include "service/json/json_object_text.h"

#include <jansson.h>

#include <new>

#include "common/ascii_case.h"
#include "common/free_deleter.h"
#include "common/unicode_escape.h"
#include "common/utf8.h"

namespace brenvik {

namespace {

// jansson's compact text with its escapes put in the service's forms (see the
// header): \b and \f become \u0008 and \u000c, its upper-case hex digits lower case,
// and the DEL, U+2028 and U+2029 it leaves raw are escaped. Every backslash in the
// text starts an escape, and raw DEL, U+2028 and U+2029 occur only inside strings.
std::string InServiceEscapes(std::string_view dumped) {
    constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
    constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
    std::string out;
    out.reserve(dumped.size());
    std::size_t i = 0;
    while (i < dumped.size()) {
        const std::string_view rest = dumped.substr(i);
        if (rest[0] == '\\' && rest.size() >= 2) {
            if (rest[1] == 'b' || rest[1] == 'f') {
                AppendUnicodeEscape(out, rest[1] == 'b' ? u'\b' : u'\f');
                i += 2;
            } else if (rest[1] == 'u' && rest.size() >= 6) {
                for (const char c : rest.substr(0, 6)) out += AsciiLower(c);
                i += 6;
            } else {
                out += rest.substr(0, 2);
                i += 2;
            }
        } else if (rest[0] == '\x7F') {
            AppendUnicodeEscape(out, u'\x7F');
            ++i;
        } else if (rest.starts_with(kLineSeparator) || rest.starts_with(kParagraphSeparator)) {
            AppendUnicodeEscape(out, rest.starts_with(kLineSeparator) ? u'\u2028' : u'\u2029');
            i += kLineSeparator.size();
        } else {
            out += rest[0];
            ++i;
        }
    }
    return out;
}

}  // namespace

JsonObjectText::JsonObjectText() : object_(json_object()) {}

JsonObjectText::~JsonObjectText() { json_decref(object_); }

void JsonObjectText::Set(std::string_view name, json_t* value) {
    json_object_setn_new_nocheck(object_, name.data(), name.size(), value);
}

JsonObjectText& JsonObjectText::Add(std::string_view name, std::string_view value) {
    // Valid UTF-8 after the replacement, as jansson requires of every string.
    const std::string valid = ReplaceInvalidUtf8(value);
    Set(name, json_stringn_nocheck(valid.data(), valid.size()));
    return *this;
}

JsonObjectText& JsonObjectText::Add(std::string_view name, bool value) {
    Set(name, json_boolean(value));
    return *this;
}

JsonObjectText& JsonObjectText::Add(std::string_view name, std::int64_t value) {
    Set(name, json_integer(value));
    return *this;
}

std::string JsonObjectText::Finish() const {
    // jansson allocates with malloc unless told otherwise, and it is not told here.
    const FreedPointer<char> dumped(json_dumps(object_, JSON_COMPACT | JSON_PRESERVE_ORDER));
    if (!dumped) throw std::bad_alloc();
    return InServiceEscapes(dumped.get());
}

}  // namespace brenvik
