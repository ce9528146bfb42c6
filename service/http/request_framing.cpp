/*
 * Checks a request's header fields for framing that a proxy and this server could read
 * differently: bad names or values, any transfer coding but one chunked, a length alongside
 * chunked, and lengths that disagree. Fields are walked in order, and a bad name or value ends the
 * walk at once. The coding and length counts are judged only after the whole list, in a fixed
 * order.
 */
#include "service/http/request_framing.h"

#include <algorithm>

#include "common/ascii_case.h"

namespace brenvik {

namespace {

// RFC 9110's tchar.
bool IsTokenCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // Apart from letters and digits, a token allows only these marks, so a name holding a space or
    // a colon fails.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenCharacter);
}

bool HasControl(std::string_view value) {
    return std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is the only control byte a value may keep, and DEL counts as a control as well.
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::string_view kTransferEncoding = "Transfer-Encoding";
constexpr std::string_view kContentLength = "Content-Length";

}  // namespace

FramingProblem CheckRequestFraming(std::span<const HeaderField> fields) {
    int codings = 0;
    bool chunked = false;
    int lengths = 0;
    std::string_view firstLength;
    bool lengthsDisagree = false;
    for (const HeaderField& field : fields) {
        if (!IsToken(field.name)) return FramingProblem::BadFieldName;
        if (HasControl(field.value)) return FramingProblem::BadFieldValue;
        if (EqualsIgnoringAsciiCase(field.name, kTransferEncoding)) {
            ++codings;
            // Only the last Transfer-Encoding decides chunked, but a second one fails on the count
            // below anyway.
            chunked = EqualsIgnoringAsciiCase(field.value, "chunked");
        } else if (EqualsIgnoringAsciiCase(field.name, kContentLength)) {
            // The first Content-Length is the reference, and values are compared as text: "5" and
            // then "5" passes, while "5" and then "05" disagrees.
            if (lengths++ == 0) firstLength = field.value;
            lengthsDisagree =
                lengthsDisagree || !IsDigits(field.value) || field.value != firstLength;
        } else if (StartsWithIgnoringAsciiCase(field.name, kTransferEncoding) ||
                   StartsWithIgnoringAsciiCase(field.name, kContentLength)) {
            // The library joins a folded line onto the field's name ("Content-Length:"
            // then " 5" gives "Content-Length5"), where a proxy reads the field itself.
            return FramingProblem::BadFieldName;
        }
    }
    // Codings are judged before lengths, so a request with a bad coding and a length reports the
    // coding.
    if (codings > 1 || (codings == 1 && !chunked)) return FramingProblem::UnsupportedTransferCoding;
    if (codings == 1 && lengths > 0) return FramingProblem::LengthWithChunked;
    if (lengthsDisagree) return FramingProblem::ConflictingLengths;
    return FramingProblem::None;
}

}  // namespace brenvik
