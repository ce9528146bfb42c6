#pragma once

#include <span>
#include <string_view>

namespace brenvik {

// One header field as the HTTP library hands it over: the name as it was received,
// the value without the blanks after the colon.
struct HeaderField {
    std::string_view name;
    std::string_view value;
};

enum class FramingProblem {
    None,
    BadFieldName,               // not a token: white space before the colon, controls
    BadFieldValue,              // a control character other than a tab
    UnsupportedTransferCoding,  // anything but one "Transfer-Encoding: chunked"
    LengthWithChunked,          // both a length and chunked transfer coding
    ConflictingLengths,         // lengths that disagree, or one that is not digits
};

// What in a request's header makes its framing one that a proxy in front might read
// differently from the server: such a request must be refused and its connection
// closed, so that nothing after it is taken for a request of its own. No fields
// give None.
FramingProblem CheckRequestFraming(std::span<const HeaderField> fields);

}  // namespace brenvik
