#pragma once

#include "automation/automation_object.h"
#include "automation/call_error.h"
#include "automation/class_registry.h"
#include "common/expected.h"
#include "common/text.h"

namespace brenvik {

// The address of the service's create script: the build's default, or
// BRENVIK_SERVICE_URL from the environment when set (read once).
const Text& ServiceUrl();

// The form body for the service: "url=" + longUrl + "&alias=" + alias, each
// value sent as UTF-8 and percent-encoded for application/x-www-form-urlencoded.
Text MakeFormBody(const Text& longUrl, const Text& alias);

// What the service sent back: its HTTP status and its body converted from
// UTF-8 to code page 936, cut before its first zero byte.
struct ServiceReply {
    int status = 0;
    Text body;
};

// Why no reply came back.
enum class RequestFailure {
    NoRequestObject,     // the holder is empty
    ServiceUnreachable,  // connection refused, host not found
    TimedOut,
    TransferFailed,  // anything else "send" raised: a dropped connection, a reply too large
};
struct RequestError {
    RequestFailure failure;
    CallError cause;  // what "send" raised, as the request object reported it
};

// The request of RequestShortUrl on `request`, with the outcome kept: the
// reply, whatever its status, or why "send" failed. Shows nothing. The reply
// is converted through a stream created from `classes`.
Expected<ServiceReply, RequestError> PostShortUrlRequest(
    AutomationObject& request, const Text& longUrl, const Text& alias,
    const ClassRegistry& classes = SystemClasses());

// Posts the long address and the custom short name to the service through
// httpRequest and returns the reply body converted from UTF-8 to code page 936
// (through a stream created from `classes`), cut before its first zero byte.
// The reply is not interpreted; whatever fails gives the empty text, and
// nothing is shown.
Text RequestShortUrl(const Text& longUrl, const Text& alias,
                     const ClassRegistry& classes = SystemClasses());

}  // namespace brenvik
