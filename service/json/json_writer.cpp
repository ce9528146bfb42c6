/*
 * Writes JSON by hand. AppendJsonString escapes a UTF-8 string as a literal, and JsonObjectWriter
 * appends name-value pairs to a text that starts as "{" and gets its "}" only in Finish.
 */
#include "service/json/json_writer.h"

#include "common/unicode_escape.h"
#include "common/utf8.h"

namespace brenvik {

void AppendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto codePoint = NextCodePoint(text, pos);
        if (!codePoint) {
            out += "\xEF\xBF\xBD";
            // A byte that starts no UTF-8 sequence becomes one U+FFFD, and decoding resumes at the
            // next byte; for example "a\xFFb" writes a, U+FFFD, b.
            pos = start + 1;
            continue;
        }
        switch (*codePoint) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (*codePoint < 0x20 || *codePoint == 0x7F || *codePoint == 0x2028 ||
                    *codePoint == 0x2029) {
                    AppendUnicodeEscape(out, static_cast<char16_t>(*codePoint));
                } else {
                    // Everything else is copied as its original bytes, multi-byte sequences
                    // included.
                    out.append(text.substr(start, pos - start));
                }
        }
    }
    out.push_back('"');
}

void JsonObjectWriter::AddName(std::string_view name) {
    // Anything beyond the opening "{" means a member is already written, so a comma goes first.
    if (text_.size() > 1) text_.push_back(',');
    AppendJsonString(text_, name);
    text_.push_back(':');
}

JsonObjectWriter& JsonObjectWriter::Add(std::string_view name, std::string_view value) {
    AddName(name);
    AppendJsonString(text_, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Add(std::string_view name, bool value) {
    AddName(name);
    text_ += value ? "true" : "false";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::Add(std::string_view name, std::int64_t value) {
    AddName(name);
    text_ += std::to_string(value);
    return *this;
}

}  // namespace brenvik
