#pragma once

// service/core: the rules of creating and redirecting, and what they ask of a store.
// No HTTP type and no outside library: the front and the stores build on this folder.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/core/block_list.h"
#include "service/core/create_workers.h"
#include "service/core/link_rules.h"
#include "service/core/rate_limiter.h"
#include "service/core/redirect_cache.h"
#include "service/core/serving_store.h"

namespace brenvik {

// What the link rules need to know about the service they run in.
struct LinkServiceSettings {
    // Origin and path prefix of the short addresses, without a trailing "/".
    std::string publicUrl;
    // Addresses that lead back to this service and must not be shortened.
    std::vector<WebOrigin> ownOrigins;
    int createsPerMinute = 60;  // per client; 0: no limit
    bool limitLoopback = false;
};

// Who asks for a create, as the rate limit tells clients apart.
struct CreateClient {
    std::string key;  // one key per client (IPv6: per /64)
    bool isLoopback = false;
};

enum class CreateResult {
    Created,
    FoundAgain,        // the address already had this link
    Invalid,           // the address or the alias breaks a rule
    Refused,           // the host is blocked or the address disabled
    AliasTaken,        // the alias belongs to another address
    StoreUnavailable,  // the store did not answer: worth a retry
};

struct CreateOutcome {
    CreateResult result = CreateResult::StoreUnavailable;
    std::string alias;     // the link's alias; otherwise the one asked for
    std::string shortUrl;  // the link's short address when created or found again
    std::string message;   // what to tell the client, from reply_messages
};

enum class RedirectResult {
    Found,
    NotFound,
    Gone,     // disabled or deleted by an operator
    Blocked,  // its host is on the block list
    StoreUnavailable,
};

struct RedirectOutcome {
    RedirectResult result = RedirectResult::NotFound;
    std::shared_ptr<const Link> link;  // for Found and Gone
    std::string blockRule;             // for Blocked: the rule that matched
};

// The rules of making links and of following them, over a ServingStore: rate limit,
// address and alias checks, block list, generated aliases, and the redirect cache.
class LinkService {
public:
    LinkService(ServingStore& store, LinkServiceSettings settings);

    using CreateDone = std::function<void(CreateOutcome)>;

    // Zero when `client` may create now (spending one of its tokens), otherwise the
    // whole seconds to wait. Asked before the request is read, so that malformed
    // requests are limited too.
    //
    // Note: loopback is exempt unless limitLoopback, so a local proxy must be a trusted one.
    int SecondsUntilCreateAllowed(const CreateClient& client);
    // Makes the link `alias` (empty: a generated one) for `longUrl`. `done` runs once:
    // before Create returns, or later on the store's thread once the link is durable.
    // The service must outlive the calls still to come.
    void Create(std::string longUrl, std::string alias, CreateDone done);
    // The link an alias (decoded, as stored) leads to; a GET counts a visit, a HEAD
    // does not.
    RedirectOutcome Redirect(std::string_view alias, bool countVisit);
    // Hosts refused from now on (null: none); safe while requests are served.
    void SetBlockList(std::shared_ptr<const BlockList> blockList);

    const LinkServiceSettings& Settings() const { return settings_; }

private:
    struct CreateJob;
    void Store(std::shared_ptr<CreateJob> job);
    void CreateGenerated(std::shared_ptr<CreateJob> job);
    void Found(CreateJob& job, const Link& link, CreateResult result) const;
    static void Unavailable(CreateJob& job, std::string_view alias);
    std::shared_ptr<const BlockList> CurrentBlockList() const;

    ServingStore& store_;
    const LinkServiceSettings settings_;
    RateLimiter rateLimiter_;
    RedirectCache redirectCache_;
    mutable std::mutex blockListMutex_;
    std::shared_ptr<const BlockList> blockList_;
    // Null when the store answers inserts in the background itself. Last, so that the
    // creates it still holds finish while the rest of the service is there.
    std::unique_ptr<CreateWorkers> createWorkers_;
};

}  // namespace brenvik
