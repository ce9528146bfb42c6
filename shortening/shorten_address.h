#pragma once

#include <optional>

#include "automation/call_error.h"
#include "common/text.h"

namespace brenvik {

class JsonObject;

// Why a shortening gave no short address to use.
enum class ShortenFailure {
    NoRequestObject,     // the program has no HTTP request object
    ServiceUnreachable,  // connection refused, host not found
    TimedOut,
    TransferFailed,  // the exchange broke off in another way
    HttpError,       // an HTTP error status, and a body that is not JSON
    EmptyReply,
    NotJson,         // a proxy's error page, say
    NestedTooDeep,   // JSON nested deeper than the script engine reads
    NoShortAddress,  // the reply holds no "tinyurl"
    NotWebAddress,   // its "tinyurl" is not an http or https address
};

struct ShortenCause {
    ShortenFailure failure;
    int httpStatus = 0;  // the reply's, when one came
    CallError error;     // what "send" raised, for the failures of the exchange
    int depth = 0;       // for NestedTooDeep
};

struct ShortenResult {
    Text tinyurl;  // as the reply gave it, also when it is no web address
    Text message;
    std::optional<ShortenCause> cause;  // empty when "tinyurl" is an http or https address
};

// The road of one press of Generate between the texts read and the texts
// shown: posts `longUrl` and `alias` through httpRequest, parses the reply into
// `document` (made and cleared by the caller, which destroys it afterwards),
// then reads "message" and "tinyurl". The objects on the way are created from
// the classes the document was constructed with. Every failure gives empty
// texts where nothing could be read, and the cause; nothing is shown.
ShortenResult ShortenAddress(JsonObject& document, const Text& longUrl, const Text& alias);

}  // namespace brenvik
