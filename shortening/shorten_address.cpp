/*
 * Runs one shortening from request to result. It posts through PostShortUrlRequest and parses the
 * reply body, or the empty text after a failed exchange, into the caller's JsonObject. It then
 * reads "message" and "tinyurl" and picks one cause in a fixed order: a failed exchange, then a
 * reply that did not parse, then a missing "tinyurl", then one that is no web address.
 * UnreadableReply sorts unparsed replies by status, emptiness and nesting depth, which
 * NestingDepth finds by scanning brackets outside strings.
 */
#include "shortening/shorten_address.h"

#include <algorithm>

#include "common/web_address.h"
#include "json/json_object.h"
#include "shortening/http_request.h"
#include "shortening/request_short_url.h"

namespace brenvik {
namespace {

// A text that fails to parse and nests deeper than this is taken as JSON too
// deep to read; the script engines read well beyond it.
constexpr int kDeepNesting = 256;

// The deepest nesting of arrays and objects in a JSON text, strings skipped.
int NestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the next character, so an escaped quote inside a string does not
            // end it; ["]"] counts depth 1.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            // The depth is clamped at 0, so stray closers before any opener do not hide later
            // nesting: "]][[" gives 2.
            depth = std::max(0, depth - 1);
        }
    }
    return deepest;
}

// TransferFailed leaves the switch and reaches the return below, as would any value not listed.
ShortenFailure FailureOf(RequestFailure failure) {
    switch (failure) {
        case RequestFailure::NoRequestObject: return ShortenFailure::NoRequestObject;
        case RequestFailure::ServiceUnreachable: return ShortenFailure::ServiceUnreachable;
        case RequestFailure::TimedOut: return ShortenFailure::TimedOut;
        case RequestFailure::TransferFailed: break;
    }
    return ShortenFailure::TransferFailed;
}

// Why a reply that did not parse gave nothing.
ShortenCause UnreadableReply(const ServiceReply& reply) {
    // The cause starts as NotJson with the reply's status, and depth stays 0 unless the nesting
    // check is reached.
    ShortenCause cause{ShortenFailure::NotJson, reply.status, {}, 0};
    // An error status wins over an empty or deep body: a 502 with an empty body is HttpError.
    // Depth is measured only for a non-empty body below 400.
    if (reply.status >= 400)
        cause.failure = ShortenFailure::HttpError;
    else if (reply.body.IsEmpty())
        cause.failure = ShortenFailure::EmptyReply;
    else if ((cause.depth = NestingDepth(reply.body.view())) > kDeepNesting)
        cause.failure = ShortenFailure::NestedTooDeep;
    return cause;
}

}  // namespace

ShortenResult ShortenAddress(JsonObject& document, const Text& longUrl, const Text& alias) {
    AutomationObject none;
    Expected<ServiceReply, RequestError> reply =
        PostShortUrlRequest(httpRequest ? *httpRequest : none, longUrl, alias, document.Classes());
    // The empty text is parsed after a failed exchange, so the reads below still run and give
    // empty texts.
    const bool parsed = document.Parse(reply ? reply.Value().body : Text());

    ShortenResult result;
    result.message = document.GetText("message", false);
    result.tinyurl = document.GetText("tinyurl", false);
    // Only the first matching case sets the cause; a parsed reply with a web address in "tinyurl"
    // leaves it empty.
    if (!reply) {
        result.cause = ShortenCause{FailureOf(reply.Error().failure), 0, reply.Error().cause, 0};
    } else if (!parsed) {
        result.cause = UnreadableReply(reply.Value());
    } else if (result.tinyurl.IsEmpty()) {
        result.cause = ShortenCause{ShortenFailure::NoShortAddress, reply.Value().status, {}, 0};
    } else if (!IsWebAddress(result.tinyurl.view())) {
        result.cause = ShortenCause{ShortenFailure::NotWebAddress, reply.Value().status, {}, 0};
    }
    return result;
}

}  // namespace brenvik
