/*
 * Sends the shortening form to the service through an automation HTTP request object and turns the
 * outcome into a reply or a failure kind. PostShortUrlRequest opens a synchronous POST to
 * ServiceUrl and sets two headers. It sends the MakeFormBody text, then reads and converts
 * responseBody before checking whether "send" raised. FailureOf sorts the raised codes into
 * failure kinds, and StatusOf reads the status property. RequestShortUrl keeps only the body.
 */
#include "shortening/request_short_url.h"

#include <cstdlib>

#include "automation/automation.h"
#include "automation/http_errors.h"
#include "common/text_helpers.h"
#include "shortening/convert_code_page.h"
#include "shortening/form_encoding.h"
#include "shortening/http_request.h"

#ifndef BRENVIK_DEFAULT_SERVICE_URL
#error "BRENVIK_DEFAULT_SERVICE_URL must be defined by the build"
#endif

namespace brenvik {

const Text& ServiceUrl() {
    // The static local runs the lambda once, on the first call; an environment variable that is
    // set but empty counts as unset.
    static const Text url = [] {
        const char* fromEnvironment = std::getenv("BRENVIK_SERVICE_URL");
        return Text(fromEnvironment && *fromEnvironment ? fromEnvironment
                                                        : BRENVIK_DEFAULT_SERVICE_URL);
    }();
    return url;
}

Text MakeFormBody(const Text& longUrl, const Text& alias) {
    // Each value is encoded on its own, so an "&" or "=" inside `longUrl` cannot break the form
    // apart.
    return Join("url=", Text(FormEncode(longUrl)), "&alias=", Text(FormEncode(alias)));
}

namespace {

// Any code not listed here becomes TransferFailed.
RequestFailure FailureOf(HResult code) {
    switch (code) {
        case hresult::kNoObject: return RequestFailure::NoRequestObject;
        case hresult::kInternetNameNotResolved:
        case hresult::kInternetCannotConnect:
        case hresult::kInetCannotConnect:
        case hresult::kInetResourceNotFound:
        case hresult::kInetNoSession:
        // What Wine's object raises for a refused connection and an unknown host alike.
        case hresult::kInetDownloadFailure: return RequestFailure::ServiceUnreachable;
        case hresult::kInternetTimeout:
        case hresult::kInetConnectionTimeout: return RequestFailure::TimedOut;
        default: return RequestFailure::TransferFailed;
    }
}

// The status of the last exchange; 0 when the object gives none.
int StatusOf(AutomationObject& request) {
    Variant value = GetProperty(request, "status");
    int status = 0;
    // The status comes as an Int32 or a Double. A Double is taken only inside 0..999, so 200.0
    // gives 200, while 1e12 or a negative value leaves 0.
    if (value.Type() == VariantType::Int32) status = value.AsInt32();
    if (value.Type() == VariantType::Double && value.AsDouble() >= 0 && value.AsDouble() < 1000)
        status = static_cast<int>(value.AsDouble());
    ClearVariant(value);
    return status;
}

}  // namespace

Expected<ServiceReply, RequestError> PostShortUrlRequest(AutomationObject& request,
                                                         const Text& longUrl, const Text& alias,
                                                         const ClassRegistry& classes) {
    const Text formBody = MakeFormBody(longUrl, alias);
    // The false third argument makes the request synchronous, so "send" returns only once the
    // reply has arrived or an error was raised.
    CallMethod(request, "open", {"POST", ServiceUrl(), false});
    CallMethod(request, "SetRequestHeader", {"Accept-Language", "zh-cn"});
    CallMethod(request, "SetRequestHeader", {"Content-Type", "application/x-www-form-urlencoded"});
    // The error is kept instead of returned at once, so the body below is read and converted
    // whether or not "send" succeeded.
    const Expected<void, CallError> sent = TryCallMethod(request, "send", {formBody});
    Variant body = GetProperty(request, "responseBody");

    Bytes reply = VariantToBytes(body);
    ClearVariant(body);
    // No charset names are passed, so the defaults apply: UTF-8 in, GBK out.
    Bytes converted = ConvertCodePage(classes, reply);
    if (!sent) return Unexpected(RequestError{FailureOf(sent.Error().code), sent.Error()});
    return ServiceReply{StatusOf(request), BytesToText(converted)};
}

Text RequestShortUrl(const Text& longUrl, const Text& alias, const ClassRegistry& classes) {
    AutomationObject none;
    // Without a request object an empty one stands in, and ValueOr turns any failure into an empty
    // ServiceReply, whose body is the empty text.
    return PostShortUrlRequest(httpRequest ? *httpRequest : none, longUrl, alias, classes)
        .ValueOr(ServiceReply{})
        .body;
}

}  // namespace brenvik
