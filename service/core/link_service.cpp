/*
 * Turns a create request into a stored link, and an alias into the link it leads to. Create runs
 * the checks that need no store (address rules, alias rules, block list) and hands a shared
 * CreateJob to Store, on a worker when store look-ups may wait and inline otherwise. Store refuses
 * addresses an operator disabled, then either inserts the custom alias or goes to CreateGenerated,
 * which tries random aliases a bounded number of times. Each path ends in one call to the job's
 * done callback, through Finish, Found or Unavailable. Redirect reads the per-thread cache before
 * the store, and the block list pointer is state shared with SetBlockList under a mutex.
 */
#include "service/core/link_service.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "common/percent_encoding.h"
#include "common/utf8.h"
#include "service/core/alias_generator.h"
#include "service/core/reply_messages.h"

namespace brenvik {

namespace {

// Enough tries that a clash streak means trouble, not bad luck: with a million
// links, six random characters clash about once in 57,000 draws.
constexpr int kGeneratedAliasAttempts = 8;

}  // namespace

// A create on its way: what its outcome needs while the store writes its link.
struct LinkService::CreateJob {
    CreateDone done;
    std::string longUrl;
    std::string requestedAlias;
    // Filled in over several steps: the address and creation time in Create, then the generated
    // flag and the alias in Store or CreateGenerated.
    Link link;
    int attempts = 0;

    // Leaves shortUrl empty, because it serves only outcomes that have no link to point at.
    void Finish(CreateResult result, std::string alias, std::string message) {
        done({result, std::move(alias), {}, std::move(message)});
    }
};

// Workers exist only when store look-ups may wait, so only then does Create return before the
// store is touched.
LinkService::LinkService(ServingStore& store, LinkServiceSettings settings)
    : store_(store),
      settings_(std::move(settings)),
      rateLimiter_(settings_.createsPerMinute),
      createWorkers_(store.LookupsMayWait() ? std::make_unique<CreateWorkers>() : nullptr) {}

int LinkService::SecondsUntilCreateAllowed(const CreateClient& client) {
    // Loopback clients pass without spending a token unless limitLoopback is set.
    if (client.isLoopback && !settings_.limitLoopback) return 0;
    return rateLimiter_.SecondsUntilAllowed(client.key);
}

// The short address is publicUrl, a slash and the percent-encoded alias, since an alias may hold
// characters an address cannot carry as they are.
void LinkService::Found(CreateJob& job, const Link& link, CreateResult result) const {
    job.done(
        {result, link.alias, settings_.publicUrl + "/" + PercentEncode(link.alias),
         result == CreateResult::Created ? reply_messages::kCreated : reply_messages::kFoundAgain});
}

void LinkService::Unavailable(CreateJob& job, std::string_view alias) {
    job.Finish(CreateResult::StoreUnavailable, std::string(alias), reply_messages::kStoreFailed);
}

void LinkService::Create(std::string longUrl, std::string alias, CreateDone done) {
    using namespace reply_messages;
    // Shared so that the job outlives Create when the insert's callback runs later on the store's
    // thread.
    auto job = std::make_shared<CreateJob>();
    job->done = std::move(done);
    job->longUrl = std::move(longUrl);
    job->requestedAlias = std::move(alias);
    // These checks need no store, so a bad request is answered before anything is queued.
    if (const char* broken = CheckLongUrl(job->longUrl, settings_.ownOrigins)) {
        return job->Finish(CreateResult::Invalid, job->requestedAlias, broken);
    }
    if (const char* broken = CheckAlias(job->requestedAlias)) {
        return job->Finish(CreateResult::Invalid, job->requestedAlias, broken);
    }
    // The list is taken once as a snapshot, so a SetBlockList call meanwhile cannot change it
    // halfway through; the reply appends the rule that matched.
    if (const auto blocks = CurrentBlockList()) {
        if (const std::string* rule = blocks->Match(job->longUrl)) {
            return job->Finish(CreateResult::Refused, job->requestedAlias,
                               std::string(kHostBlocked) + "（规则：" + *rule + "）");
        }
    }
    job->link.longUrl = job->longUrl;
    // Taken when the request arrives, not when a worker gets to it.
    job->link.createdAt = static_cast<std::int64_t>(std::time(nullptr));
    if (createWorkers_) {
        // The task captures this, so the service must outlive every posted create.
        createWorkers_->Post([this, job = std::move(job)]() mutable { Store(std::move(job)); });
        return;
    }
    Store(std::move(job));
}

// The store's side of a create: look-ups, then the insert.
void LinkService::Store(std::shared_ptr<CreateJob> job) {
    using namespace reply_messages;
    // An address an operator disabled stays refused, under any alias.
    const LookupResult disabled = store_.FindDisabledFor(job->longUrl);
    // A failed look-up is reported as unavailable rather than risking a link for a disabled
    // address.
    if (disabled.status == LookupStatus::Failed) return Unavailable(*job, job->requestedAlias);
    if (disabled.status == LookupStatus::Found) {
        return job->Finish(CreateResult::Refused, job->requestedAlias, kAddressDisabled);
    }
    if (job->requestedAlias.empty()) {
        job->link.generated = true;
        CreateGenerated(std::move(job));
        return;
    }
    job->link.alias = job->requestedAlias;
    store_.InsertThen(job->link, [this, job](InsertOutcome outcome) {
        if (outcome == InsertOutcome::Inserted)
            return Found(*job, job->link, CreateResult::Created);
        // On a clash the holder is read: the same address, still active, counts as found again, so
        // repeating a create gives the same answer. A holder that cannot be read, or any outcome
        // other than Inserted or Clash, falls through to unavailable.
        if (outcome == InsertOutcome::Clash) {
            const LookupResult holder = store_.FindByAliasWithoutVisits(job->link.alias);
            if (holder.status == LookupStatus::Found) {
                if (holder.link.longUrl == job->longUrl && holder.link.state == LinkState::Active) {
                    return Found(*job, holder.link, CreateResult::FoundAgain);
                }
                return job->Finish(CreateResult::AliasTaken, job->requestedAlias, kAliasTaken);
            }
        }
        Unavailable(*job, job->requestedAlias);
    });
}

// One try at a generated link: the address's earlier one if there is one, else a
// new random alias. A clash means either that the alias is taken or that another
// request has just made the generated link for this address; the next try's look-up
// tells them apart.
void LinkService::CreateGenerated(std::shared_ptr<CreateJob> job) {
    using namespace reply_messages;
    // attempts goes up after the comparison, so with a limit of 8 the ninth call gives up after
    // eight inserts.
    if (job->attempts++ == kGeneratedAliasAttempts) return Unavailable(*job, "");
    // Looked up again on every try, so a clash caused by a parallel create for the same address
    // ends as found again on the next try.
    const LookupResult earlier = store_.FindGeneratedFor(job->longUrl);
    if (earlier.status == LookupStatus::Found) {
        // A generated link in any state other than Active refuses the address instead of making a
        // second one.
        if (earlier.link.state != LinkState::Active) {
            return job->Finish(CreateResult::Refused, "", kAddressDisabled);
        }
        return Found(*job, earlier.link, CreateResult::FoundAgain);
    }
    if (earlier.status == LookupStatus::Failed) return Unavailable(*job, "");
    job->link.alias = GenerateAlias();
    if (job->link.alias.empty()) return Unavailable(*job, "");
    // A copy, because the order in which the arguments are evaluated is unspecified and the
    // capture moves job away.
    Link link = job->link;
    store_.InsertThen(link, [this, job = std::move(job)](InsertOutcome outcome) mutable {
        if (outcome == InsertOutcome::Inserted)
            return Found(*job, job->link, CreateResult::Created);
        if (outcome == InsertOutcome::Failed) return Unavailable(*job, "");
        // Any other outcome is a clash on the random alias: try again.
        CreateGenerated(std::move(job));
    });
}

RedirectOutcome LinkService::Redirect(std::string_view alias, bool countVisit) {
    const auto now = std::chrono::steady_clock::now();
    // An alias that is not UTF-8 cannot be stored, so it is not looked up.
    const bool wellFormed = IsValidUtf8(alias);
    // A malformed alias skips both cache and store and ends as NotFound.
    std::shared_ptr<const Link> link = wellFormed ? redirectCache_.Find(alias, now) : nullptr;
    if (link == nullptr) {
        LookupResult result = wellFormed ? store_.FindByAliasWithoutVisits(alias)
                                         : LookupResult{LookupStatus::NotFound, {}};
        if (result.status == LookupStatus::Failed)
            return {RedirectResult::StoreUnavailable, nullptr, {}};
        if (result.status == LookupStatus::NotFound) return {RedirectResult::NotFound, nullptr, {}};
        link = std::make_shared<const Link>(std::move(result.link));
        // Links that are not active are returned as Gone and never cached, so each such request
        // reads the store again.
        if (link->state != LinkState::Active) return {RedirectResult::Gone, std::move(link), {}};
        redirectCache_.Keep(link, now);
    }
    // Checked after the cache too, so a newly blocked host stops redirecting even while its link
    // is cached.
    if (const auto blocks = CurrentBlockList()) {
        if (const std::string* rule = blocks->Match(link->longUrl)) {
            return {RedirectResult::Blocked, nullptr, *rule};
        }
    }
    // Only a found, unblocked link counts a visit.
    if (countVisit) store_.CountVisit(*link);
    return {RedirectResult::Found, std::move(link), {}};
}

void LinkService::SetBlockList(std::shared_ptr<const BlockList> blockList) {
    // The lock guards only the pointer; readers keep their own shared_ptr copy, so the list they
    // hold stays alive after a swap.
    std::lock_guard lock(blockListMutex_);
    blockList_ = std::move(blockList);
}

std::shared_ptr<const BlockList> LinkService::CurrentBlockList() const {
    std::lock_guard lock(blockListMutex_);
    return blockList_;
}

}  // namespace brenvik
