/*
 * Turns an HttpRequest into an HttpReply. HandleThen resolves the client through any trusted
 * proxies and routes the request. It then either answers at once through Answer or passes a POST
 * to Create, whose reply comes back through a callback once links_ has acted. Handle wraps that
 * callback in a promise for callers that need the reply on their own thread. Every reply passes
 * through the same step, which adds browser headers and counts it in the metrics.
 */
#include "service/http/shortening_service.h"

#include <chrono>
#include <future>
#include <optional>
#include <utility>

#include "common/ascii_case.h"
#include "common/percent_encoding.h"
#include "service/core/reply_messages.h"
#include "service/http/create_replies.h"
#include "service/http/form_decoding.h"
#include "service/http/html_pages.h"
#include "service/http/request_routing.h"
#include "service/http/status_pages.h"
#include "service/http/trusted_proxies.h"

namespace brenvik {

namespace {

// What every reply says about itself to browsers; pages of ours run no script, are
// never framed and do not pass the address they were reached from on.
void AddBrowserHeaders(HttpReply& reply) {
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // Only HTML replies get the page policies; other types carry nosniff alone.
    if (!reply.contentType.starts_with("text/html")) return;
    reply.headers.emplace_back(
        "Content-Security-Policy",
        "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
}

// The media type of a Content-Type value, without parameters and surrounding blanks.
std::string_view MediaType(std::string_view contentType) {
    // Everything from the first ';' is dropped, so "application/x-www-form-urlencoded;
    // charset=utf-8" leaves the bare media type. With no ';', find gives npos and substr keeps the
    // whole value.
    contentType = contentType.substr(0, contentType.find(';'));
    while (!contentType.empty() && (contentType.front() == ' ' || contentType.front() == '\t')) {
        contentType.remove_prefix(1);
    }
    while (!contentType.empty() && (contentType.back() == ' ' || contentType.back() == '\t')) {
        contentType.remove_suffix(1);
    }
    return contentType;
}

}  // namespace

// links_ is given the member settings_, not the parameter, which has already been moved from.
ShorteningService::ShorteningService(ServingStore& store, ServiceSettings settings,
                                     Metrics* metrics)
    : store_(store), settings_(std::move(settings)), links_(store, settings_), metrics_(metrics) {}

HttpReply ShorteningService::Handle(const HttpRequest& request) {
    // Shared: the store's thread may still be inside set_value when this one returns.
    auto answer = std::make_shared<std::promise<HttpReply>>();
    std::future<HttpReply> reply = answer->get_future();
    HandleThen(request, [answer](HttpReply made) { answer->set_value(std::move(made)); });
    // get blocks until the handler has run, whether that happened inside HandleThen or later on
    // another thread.
    return reply.get();
}

void ShorteningService::HandleThen(const HttpRequest& request, ReplyHandler reply) {
    const auto start = std::chrono::steady_clock::now();
    // Applied when each reply is made, so the time counted for a create includes the wait for
    // links_ to answer.
    const auto counted = [this, start](Route route, HttpReply& made) {
        AddBrowserHeaders(made);
        if (metrics_ != nullptr) {
            metrics_->CountRequest(route, made.status, std::chrono::steady_clock::now() - start);
        }
    };
    // The request is copied only when proxies are configured; otherwise the original is used by
    // reference.
    std::optional<HttpRequest> forwarded;
    if (!settings_.trustedProxies.empty()) {
        // From here on the client is the one the trusted proxies name.
        ClientIdentity client = ResolveClient(request.clientAddress, request.clientIsLoopback,
                                              request.forwardedFor, settings_.trustedProxies);
        forwarded = request;
        forwarded->clientAddress = std::move(client.address);
        forwarded->clientIsLoopback = client.isLoopback;
    }
    const HttpRequest& client = forwarded ? *forwarded : request;
    const Route route = RouteOf(client.method, client.path);
    // Any method reaches the create route, but only a POST goes on to Create; other methods fall
    // to Answer, which refuses them.
    if (route == Route::Create && client.method == "POST") {
        Create(client, [counted, reply = std::move(reply)](HttpReply made) {
            counted(Route::Create, made);
            reply(std::move(made));
        });
        return;
    }
    HttpReply made = Answer(route, client);
    counted(route, made);
    reply(std::move(made));
}

HttpReply ShorteningService::Answer(Route route, const HttpRequest& request) {
    switch (route) {
        case Route::Create: return CreatePostOnly();  // a POST does not come here
        case Route::Redirect: return Redirect(request);
        case Route::Home: return HomePage(settings_.publicUrl);
        case Route::Metrics: return MetricsPage(request, metrics_, store_, settings_.metricsFrom);
        case Route::Health: return HealthPage(store_);
        case Route::Other:
        case Route::Count: break;
    }
    // Route::Other covers both unknown paths and methods other than GET and HEAD, so the method is
    // checked again to tell the two apart.
    if (request.method != "GET" && request.method != "HEAD") return GetOnlyPage();
    return NotFoundPage();
}

void ShorteningService::Create(const HttpRequest& request, ReplyHandler reply) {
    using namespace reply_messages;
    // An oversized body is refused first, before the rate limit is consulted or the form is
    // parsed.
    if (request.bodyTooLarge) return reply(CreateRefusal(413, kTooLarge));
    const int waitSeconds = links_.SecondsUntilCreateAllowed(
        {RateLimitKey(request.clientAddress), request.clientIsLoopback});
    // A positive wait goes into Retry-After: 30 gives "Retry-After: 30".
    if (waitSeconds > 0) {
        HttpReply refusal = CreateRefusal(429, kRateLimited);
        refusal.headers.emplace_back("Retry-After", std::to_string(waitSeconds));
        return reply(std::move(refusal));
    }
    // A missing Content-Type is taken as a form. A present one must name the form media type in
    // any letter case, with parameters allowed.
    if (!request.contentType.empty() &&
        !EqualsIgnoringAsciiCase(MediaType(request.contentType),
                                 "application/x-www-form-urlencoded")) {
        return reply(CreateRefusal(400, kNotForm));
    }
    const FormFields form = ParseForm(request.body);
    switch (form.error) {
        case FormError::MalformedEscape: return reply(CreateRefusal(400, kMalformedEscape));
        case FormError::NotUtf8: return reply(CreateRefusal(400, kNotUtf8));
        case FormError::DuplicateField: return reply(CreateRefusal(400, kDuplicateField));
        case FormError::TooManyFields: return reply(CreateRefusal(400, kTooManyFields));
        case FormError::None: break;
    }
    // Kept as its own string because the callback holds a copy to build the reply after Create may
    // have returned.
    std::string longUrl(form.Value("url"));
    links_.Create(longUrl, std::string(form.Value("alias")),
                  [reply = std::move(reply), longUrl](const CreateOutcome& outcome) {
                      reply(CreateReply(outcome, longUrl));
                  });
}

HttpReply ShorteningService::Redirect(const HttpRequest& request) {
    // The leading '/' is dropped before decoding, and '+' stays a plus sign, so "/a%2Bb" and
    // "/a+b" both name the alias "a+b".
    const auto alias = PercentDecode(request.path.substr(1), PlusSign::Literal);
    if (!alias) return BadAliasEscapePage();
    const RedirectOutcome outcome = links_.Redirect(*alias, request.method == "GET");
    switch (outcome.result) {
        case RedirectResult::Found: return RedirectPage(outcome.link->longUrl);
        case RedirectResult::NotFound: return AliasNotFoundPage(*alias);
        case RedirectResult::Gone: return GonePage(*outcome.link);
        case RedirectResult::Blocked: return BlockedLinkPage(outcome.blockRule);
        case RedirectResult::StoreUnavailable: break;
    }
    // A store failure ends here and gets its own page rather than the not-found one.
    return LinkUnreadablePage();
}

void ShorteningService::SetBlockList(std::shared_ptr<const BlockList> blockList) {
    links_.SetBlockList(std::move(blockList));
}

}  // namespace brenvik
