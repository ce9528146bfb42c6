#include "service/http/shortening_service.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <optional>

#include "common/ascii_case.h"
#include "common/percent_encoding.h"
#include "common/utf8_validation.h"
#include "service/core/alias_generator.h"
#include "service/core/fixed_paths.h"
#include "service/core/reply_messages.h"
#include "service/http/form_decoding.h"
#include "service/http/html_escape.h"
#include "service/json/json_writer.h"

namespace brenvik {

namespace {

// Enough tries that a clash streak means trouble, not bad luck: with a million
// links, six random characters clash about once in 57,000 draws.
constexpr int kGeneratedAliasAttempts = 8;

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";

struct CreateAnswer {
    int status = 200;
    bool success = false;
    std::string alias;
    std::string message;
};

// The most of a requested alias a page quotes back; the rest is left out, so that a
// caller cannot fill a page of ours with text of its choosing.
constexpr std::size_t kQuotedAliasCharacters = 64;

// What every reply says about itself to browsers; pages of ours run no script, are
// never framed and do not pass the address they were reached from on.
void AddBrowserHeaders(HttpReply& reply) {
    reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (!reply.contentType.starts_with("text/html")) return;
    reply.headers.emplace_back(
        "Content-Security-Policy",
        "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
}

// An alias as a page may quote it: whole characters, at most kQuotedAliasCharacters of
// them, "…" marking a cut.
std::string QuotedAlias(std::string_view alias) {
    std::size_t end = 0;
    for (std::size_t characters = 0; end < alias.size() && characters < kQuotedAliasCharacters;
         ++characters) {
        if (!NextCodePoint(alias, end)) break;
    }
    return HtmlEscape(alias.substr(0, end)) + (end < alias.size() ? "…" : "");
}

HttpReply HtmlPage(int status, std::string_view title, std::string_view bodyHtml) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>";
    html += title;
    html += "</title></head><body>\n";
    html += bodyHtml;
    html += "\n</body></html>\n";
    return {status, kHtmlType, std::move(html), {}};
}

// The media type of a Content-Type value, without parameters and surrounding blanks.
std::string_view MediaType(std::string_view contentType) {
    contentType = contentType.substr(0, contentType.find(';'));
    while (!contentType.empty() && (contentType.front() == ' ' || contentType.front() == '\t')) {
        contentType.remove_prefix(1);
    }
    while (!contentType.empty() && (contentType.back() == ' ' || contentType.back() == '\t')) {
        contentType.remove_suffix(1);
    }
    return contentType;
}

// The long address as a Location value: bytes outside ASCII are percent-encoded, as
// a browser would do itself; the address was checked to hold no blanks or controls.
std::string LocationFor(std::string_view longUrl) {
    return PercentEncode(longUrl, [](unsigned char byte) { return byte < 0x80; });
}

}  // namespace

ShorteningService::ShorteningService(LinkStore& store, ServiceSettings settings, Metrics* metrics)
    : store_(store),
      settings_(std::move(settings)),
      rateLimiter_(settings_.createsPerMinute),
      metrics_(metrics) {}

std::string ShorteningService::ShortUrlFor(std::string_view alias) const {
    return settings_.publicUrl + "/" + PercentEncode(alias);
}

HttpReply ShorteningService::Handle(const HttpRequest& request) {
    // Shared: the store's thread may still be inside set_value when this one returns.
    auto answer = std::make_shared<std::promise<HttpReply>>();
    std::future<HttpReply> reply = answer->get_future();
    HandleThen(request, [answer](HttpReply made) { answer->set_value(std::move(made)); });
    return reply.get();
}

void ShorteningService::HandleThen(const HttpRequest& request, ReplyHandler reply) {
    const auto start = std::chrono::steady_clock::now();
    const auto counted = [this, start](Route route, HttpReply& made) {
        AddBrowserHeaders(made);
        if (metrics_ != nullptr) {
            metrics_->CountRequest(route, made.status, std::chrono::steady_clock::now() - start);
        }
    };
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
    const FixedPath* fixed = FindFixedPath(client.path);
    if (fixed != nullptr && fixed->route == Route::Create && client.method == "POST") {
        Create(client, [counted, reply = std::move(reply)](HttpReply made) {
            counted(Route::Create, made);
            reply(std::move(made));
        });
        return;
    }
    Route route = Route::Other;
    HttpReply made = Dispatch(client, route);
    counted(route, made);
    reply(std::move(made));
}

HttpReply ShorteningService::Dispatch(const HttpRequest& request, Route& route) {
    const bool isGet = request.method == "GET" || request.method == "HEAD";
    const FixedPath* fixed = FindFixedPath(request.path);
    if (fixed != nullptr && fixed->route == Route::Create) {
        route = Route::Create;  // a POST does not come here
        HttpReply reply{405,
                        kJsonType,
                        JsonObjectWriter()
                            .Add("success", false)
                            .Add("tinyurl", "")
                            .Add("message", reply_messages::kPostOnly)
                            .Finish(),
                        {{"Allow", "POST"}}};
        return reply;
    }
    if (!isGet) {
        HttpReply reply = HtmlPage(405, "405", "<p>只接受 GET 请求</p>");
        reply.headers.emplace_back("Allow", "GET, HEAD");
        return reply;
    }
    if (fixed == nullptr) {
        if (request.path.size() < 2 || request.path.front() != '/') {
            return HtmlPage(404, "404", "<p>找不到该页面</p>");
        }
        route = Route::Redirect;
        return Redirect(request.path.substr(1), request.method == "GET");
    }
    route = fixed->route;
    switch (fixed->route) {
        case Route::Home: return HomePage();
        case Route::Metrics: return MetricsPage(request);
        case Route::Health:
            if (store_.IsHealthy()) return {200, "text/plain; charset=utf-8", "ok\n", {}};
            return {503, "text/plain; charset=utf-8", "数据库不可用\n", {{"Retry-After", "5"}}};
        default: break;
    }
    route = Route::Other;
    return HtmlPage(404, "404", "<p>找不到该页面</p>");
}

HttpReply ShorteningService::MetricsPage(const HttpRequest& request) {
    if (metrics_ == nullptr) return HtmlPage(404, "404", "<p>找不到该页面</p>");
    bool allowed = request.clientIsLoopback;
    for (const AddressPrefix& prefix : settings_.metricsFrom) {
        allowed = allowed || prefix.Contains(request.clientAddress);
    }
    if (!allowed) return HtmlPage(403, "403", "<p>不允许从该地址读取运行指标</p>");
    const StoreStats stats = store_.Stats(0);
    const std::int64_t links = stats.ok ? stats.links : -1;
    return {200, "text/plain; version=0.0.4; charset=utf-8", metrics_->Render(links), {}};
}

// A create on its way: what its reply needs while the store writes its link.
struct ShorteningService::CreateJob {
    ReplyHandler reply;
    std::string longUrl;
    std::string requestedAlias;  // as the form gave it
    Link link;
    int attempts = 0;
};

HttpReply ShorteningService::CreateReply(int status, bool success, std::string_view alias,
                                         std::string_view longUrl, std::string_view message) const {
    return {status,
            kJsonType,
            JsonObjectWriter()
                .Add("success", success)
                .Add("tinyurl", success ? ShortUrlFor(alias) : "")
                .Add("longurl", longUrl)
                .Add("alias", alias)
                .Add("message", message)
                .Finish(),
            {}};
}

// The store did not answer (the database is down or overloaded): worth a retry.
void ShorteningService::CreateUnavailable(CreateJob& job, std::string_view alias) {
    HttpReply reply = CreateReply(503, false, alias, job.longUrl, reply_messages::kStoreFailed);
    reply.headers.emplace_back("Retry-After", "5");
    job.reply(std::move(reply));
}

void ShorteningService::CreateFound(CreateJob& job, const Link& link, std::string_view message) {
    job.reply(CreateReply(200, true, link.alias, job.longUrl, message));
}

void ShorteningService::Create(const HttpRequest& request, ReplyHandler reply) {
    using namespace reply_messages;
    std::string longUrl;
    std::string alias;
    const auto reject = [&](int status, std::string_view message,
                            std::vector<std::pair<std::string, std::string>> headers = {}) {
        HttpReply answer = CreateReply(status, false, alias, longUrl, message);
        answer.headers = std::move(headers);
        reply(std::move(answer));
    };

    if (request.bodyTooLarge) return reject(413, kTooLarge);
    if (settings_.limitLoopback || !request.clientIsLoopback) {
        const int waitSeconds =
            rateLimiter_.SecondsUntilAllowed(RateLimitKey(request.clientAddress));
        if (waitSeconds > 0) {
            return reject(429, kRateLimited, {{"Retry-After", std::to_string(waitSeconds)}});
        }
    }
    if (!request.contentType.empty() &&
        !EqualsIgnoringAsciiCase(MediaType(request.contentType),
                                 "application/x-www-form-urlencoded")) {
        return reject(400, kNotForm);
    }
    const FormFields form = ParseForm(request.body);
    switch (form.error) {
        case FormError::MalformedEscape: return reject(400, kMalformedEscape);
        case FormError::NotUtf8: return reject(400, kNotUtf8);
        case FormError::DuplicateField: return reject(400, kDuplicateField);
        case FormError::TooManyFields: return reject(400, kTooManyFields);
        case FormError::None: break;
    }
    longUrl = form.Value("url");
    alias = form.Value("alias");
    if (const char* broken = CheckLongUrl(longUrl, settings_.ownOrigins)) {
        return reject(400, broken);
    }
    if (const char* broken = CheckAlias(alias)) return reject(400, broken);
    if (const auto blocks = CurrentBlockList()) {
        if (const std::string* rule = blocks->Match(longUrl)) {
            return reject(403, std::string(kHostBlocked) + "（规则：" + *rule + "）");
        }
    }

    auto job = std::make_shared<CreateJob>();
    job->reply = std::move(reply);
    job->longUrl = std::move(longUrl);
    job->requestedAlias = std::move(alias);
    job->link.longUrl = job->longUrl;
    job->link.createdAt = static_cast<std::int64_t>(std::time(nullptr));
    // An address an operator disabled stays refused, under any alias.
    const LookupResult disabled = store_.FindDisabledFor(job->longUrl);
    if (disabled.status == LookupStatus::Failed) {
        return CreateUnavailable(*job, job->requestedAlias);
    }
    if (disabled.status == LookupStatus::Found) {
        return job->reply(
            CreateReply(403, false, job->requestedAlias, job->longUrl, kAddressDisabled));
    }
    if (job->requestedAlias.empty()) {
        job->link.generated = true;
        CreateGenerated(std::move(job));
        return;
    }
    job->link.alias = job->requestedAlias;
    store_.InsertThen(job->link, [this, job](InsertOutcome outcome) {
        if (outcome == InsertOutcome::Inserted) return CreateFound(*job, job->link, kCreated);
        if (outcome == InsertOutcome::Clash) {
            const LookupResult holder = store_.FindByAliasWithoutVisits(job->link.alias);
            if (holder.status == LookupStatus::Found) {
                if (holder.link.longUrl == job->longUrl && holder.link.state == LinkState::Active) {
                    return CreateFound(*job, holder.link, kFoundAgain);
                }
                return job->reply(
                    CreateReply(409, false, job->requestedAlias, job->longUrl, kAliasTaken));
            }
        }
        CreateUnavailable(*job, job->requestedAlias);
    });
}

// One try at a generated link: the address's earlier one if there is one, else a
// new random alias. A clash means either that the alias is taken or that another
// request has just made the generated link for this address; the next try's look-up
// tells them apart.
void ShorteningService::CreateGenerated(std::shared_ptr<CreateJob> job) {
    using namespace reply_messages;
    if (job->attempts++ == kGeneratedAliasAttempts) return CreateUnavailable(*job, "");
    const LookupResult earlier = store_.FindGeneratedFor(job->longUrl);
    if (earlier.status == LookupStatus::Found) {
        if (earlier.link.state != LinkState::Active) {
            return job->reply(CreateReply(403, false, "", job->longUrl, kAddressDisabled));
        }
        return CreateFound(*job, earlier.link, kFoundAgain);
    }
    if (earlier.status == LookupStatus::Failed) return CreateUnavailable(*job, "");
    job->link.alias = GenerateAlias();
    if (job->link.alias.empty()) return CreateUnavailable(*job, "");
    Link link = job->link;
    store_.InsertThen(link, [this, job = std::move(job)](InsertOutcome outcome) mutable {
        if (outcome == InsertOutcome::Inserted) return CreateFound(*job, job->link, kCreated);
        if (outcome == InsertOutcome::Failed) return CreateUnavailable(*job, "");
        CreateGenerated(std::move(job));
    });
}

HttpReply ShorteningService::Redirect(std::string_view encodedAlias, bool countVisit) {
    const auto alias = PercentDecode(encodedAlias, PlusSign::Literal);
    if (!alias) {
        return HtmlPage(400, "400", "<p>短网址格式错误（百分号编码无效）</p>");
    }
    const auto now = std::chrono::steady_clock::now();
    const bool wellFormed = IsValidUtf8(*alias);
    std::shared_ptr<const Link> link = wellFormed ? redirectCache_.Find(*alias, now) : nullptr;
    if (link == nullptr) {
        LookupResult result = wellFormed ? store_.FindByAliasWithoutVisits(*alias)
                                         : LookupResult{LookupStatus::NotFound, {}};
        if (result.status == LookupStatus::Failed) {
            HttpReply reply = HtmlPage(503, "503", "<p>服务暂时无法读取短网址，请稍后再试</p>");
            reply.headers.emplace_back("Retry-After", "5");
            return reply;
        }
        if (result.status == LookupStatus::NotFound) {
            return HtmlPage(404, "404",
                            "<h1>找不到短网址</h1>\n<p>“" + QuotedAlias(*alias) +
                                "” 不是本服务生成的短网址。</p>");
        }
        if (result.link.state != LinkState::Active) return GonePage(result.link);
        link = std::make_shared<const Link>(std::move(result.link));
        redirectCache_.Keep(link, now);
    }
    if (const auto blocks = CurrentBlockList()) {
        if (const std::string* rule = blocks->Match(link->longUrl)) {
            return HtmlPage(410, "410",
                            "<h1>该短网址已被停用</h1>\n<p>目标网址的主机已被屏蔽（规则：" +
                                HtmlEscape(*rule) + "）。</p>");
        }
    }
    if (countVisit) store_.CountVisit(*link);
    HttpReply reply{302, kHtmlType, {}, {}};
    const std::string location = LocationFor(link->longUrl);
    const std::string shown = HtmlEscape(location);
    reply.body.reserve(2 * shown.size() + 20);
    reply.body.append("<a href=\"").append(shown).append("\">").append(shown).append("</a>\n");
    reply.headers.emplace_back("Location", location);
    reply.headers.emplace_back("Cache-Control", "private, max-age=60");
    return reply;
}

HttpReply ShorteningService::GonePage(const Link& link) {
    if (link.state == LinkState::Deleted) {
        return HtmlPage(410, "410", "<h1>该短网址已被删除</h1>");
    }
    std::string body =
        "<h1>该短网址已被停用</h1>\n<p>“" + HtmlEscape(link.alias) + "” 已被本服务的管理员停用";
    body += link.stateReason.empty() ? "。" : "，原因：" + HtmlEscape(link.stateReason) + "。";
    body += "</p>";
    return HtmlPage(410, "410", body);
}

void ShorteningService::SetBlockList(std::shared_ptr<const BlockList> blockList) {
    std::lock_guard lock(blockListMutex_);
    blockList_ = std::move(blockList);
}

std::shared_ptr<const BlockList> ShorteningService::CurrentBlockList() const {
    std::lock_guard lock(blockListMutex_);
    return blockList_;
}

HttpReply ShorteningService::HomePage() const {
    const std::string createUrl = HtmlEscape(settings_.publicUrl + "/create.php");
    return HtmlPage(
        200, "Brenvik 短网址服务",
        "<h1>Brenvik 短网址服务</h1>\n"
        "<p>这是一个可自行部署的短网址服务：它把长网址变成短网址，访问短网址时跳转到原来的网址。</"
        "p>\n"
        "<p>Brenvik 短网址工具向 <code>" +
            createUrl +
            "</code> 提交表单字段 <code>url</code>（长网址）和 <code>alias</code>"
            "（自定义短网址，可以留空），得到 JSON 格式的回复。</p>");
}

}  // namespace brenvik
