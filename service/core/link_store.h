#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace brenvik {

// What an operator has done with a link. Values are stored; only ever append.
enum class LinkState : int {
    Active = 0,
    Disabled = 1,  // answers 410 Gone; can be enabled again
    Deleted = 2,   // a tombstone: the alias stays taken so that it never points elsewhere
};

// "active", "disabled", "deleted": how states are written for people and files.
const char* LinkStateName(LinkState state);
std::optional<LinkState> LinkStateFromName(std::string_view name);

// The most visits a link counts: 2^53 - 1, the largest integer that every JSON reader
// takes exactly. Counts stop there, and an import refuses a larger one.
inline constexpr std::int64_t kMaxVisits = (std::int64_t{1} << 53) - 1;

// `a + b` for counts, stopping at the largest int64 instead of overflowing.
inline std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

struct Link {
    std::string alias;
    std::string longUrl;
    bool generated = false;      // the service chose the alias
    std::int64_t createdAt = 0;  // seconds since 1970
    std::int64_t visits = 0;
    LinkState state = LinkState::Active;
    std::string stateReason;  // why it was disabled, as the operator wrote it
    // The store's own number for this link, never given to another link (0 until
    // stored). Visits are counted against it, so that a link made later under a
    // released alias starts from nothing. Not part of what a link is: it neither
    // travels in exports nor counts in comparisons.
    std::int64_t id = 0;

    bool operator==(const Link& other) const {
        return alias == other.alias && longUrl == other.longUrl && generated == other.generated &&
               createdAt == other.createdAt && visits == other.visits && state == other.state &&
               stateReason == other.stateReason;
    }
};

enum class InsertOutcome {
    Inserted,
    // A unique index refused the row: the alias is in use, or (for a generated link)
    // the address already has a generated alias.
    Clash,
    Failed,
};

enum class LookupStatus { Found, NotFound, Failed };

enum class ChangeOutcome {
    Changed,
    NotFound,    // no such link (or, for all but a release, only its tombstone)
    NotAllowed,  // a generated alias is never released
    Failed,
};

struct StoreStats {
    bool ok = false;
    std::int64_t links = 0;  // not deleted
    std::int64_t visits = 0;
    std::int64_t linksSince = 0;  // made at or after the time asked about
};

struct LookupResult {
    LookupStatus status = LookupStatus::NotFound;
    Link link;
};

struct BatchOutcome {
    bool committed = false;
    std::size_t inserted = 0;
    std::size_t alreadyPresent = 0;  // identical links that were there before
    // When not committed: the index of the link that clashed, if one did.
    std::optional<std::size_t> clashAt;
};

// Links handed to a store a batch at a time, in order, while later ones may still be
// on their way (being read and checked).
class LinkFeed {
public:
    virtual ~LinkFeed() = default;
    // The next batch, valid until the feed goes; empty after the last one. Null when
    // the links cannot all be had (a faulty one among them): the store then keeps none.
    virtual std::optional<std::span<const Link>> Next() = 0;
    // Back to the first batch, for a store that goes over the links a second time.
    virtual void Rewind() = 0;
};

// A feed of links already at hand, in one batch.
class SpanFeed final : public LinkFeed {
public:
    explicit SpanFeed(std::span<const Link> links) : links_(links) {}
    std::optional<std::span<const Link>> Next() override {
        return std::exchange(given_, true) ? std::span<const Link>() : links_;
    }
    void Rewind() override { given_ = false; }

private:
    std::span<const Link> links_;
    bool given_ = false;
};

// Whether an imported link is the one a store already holds under its alias, which
// an import skips.
inline bool IsAlreadyPresent(const Link& stored, const Link& imported) {
    return stored.longUrl == imported.longUrl && stored.generated == imported.generated &&
           stored.state == imported.state;
}

// Where links live. Implementations are safe to call from many threads at once.
// Aliases compare byte for byte.
class LinkStore {
public:
    virtual ~LinkStore() = default;

    // Adds one link; returns only when an Inserted link is durable, so that it may be
    // acknowledged. Clashes are decided by the store's unique indexes.
    virtual InsertOutcome Insert(const Link& link) = 0;
    // The same, with the outcome handed to `done` instead of returned. A store that
    // writes inserts in groups on a thread of its own returns at once and calls `done`
    // there, once the group is durable (and says so with InsertsInBackground), so that
    // no thread waits per insert; otherwise `done` runs before InsertThen returns.
    virtual void InsertThen(const Link& link, std::function<void(InsertOutcome)> done) {
        done(Insert(link));
    }
    virtual bool InsertsInBackground() const { return false; }
    virtual LookupResult FindByAlias(std::string_view alias) = 0;
    // The same for redirects and creates, which need no visit count: `visits` may
    // leave out the latest visits, so that the store can answer sooner.
    virtual LookupResult FindByAliasWithoutVisits(std::string_view alias) {
        return FindByAlias(alias);
    }
    // The generated link made earlier for this address, if any (deleted ones aside).
    virtual LookupResult FindGeneratedFor(std::string_view longUrl) = 0;
    // A disabled link to this address, if there is one (generated or custom).
    virtual LookupResult FindDisabledFor(std::string_view longUrl) = 0;
    // Counts one visit to a link read from this store (by its id); the count may reach
    // storage a little later, and is dropped when the link is gone by then.
    virtual void CountVisit(const Link& link) = 0;

    // Adds all links or none: links already present unchanged are skipped; any other
    // clash or failure leaves the store as it was. `clashAt` counts from the feed's
    // first link.
    virtual BatchOutcome InsertFeed(LinkFeed& feed) = 0;
    BatchOutcome InsertAll(std::span<const Link> links) {
        SpanFeed feed(links);
        return InsertFeed(feed);
    }
    // Calls `visit` for each link, tombstones of deleted ones included, in alias order,
    // from one consistent snapshot; stops early when it returns false. False when
    // reading failed.
    virtual bool ForEachLink(const std::function<bool(const Link&)>& visit) = 0;
    // Whether the store answers now and its latest writes went through (for the health
    // check): false while writes fail, and for good once the database is lost.
    virtual bool IsHealthy() = 0;

    // Operator's tools. Up to `limit` links that are not deleted, newest first.
    virtual bool ForNewestLinks(std::size_t limit,
                                const std::function<void(const Link&)>& visit) = 0;
    // Disables, enables or deletes a link that is not deleted yet.
    virtual ChangeOutcome SetState(std::string_view alias, LinkState state,
                                   std::string_view reason) = 0;
    // Removes a deleted custom link's tombstone, so that its alias may be taken again.
    virtual ChangeOutcome Release(std::string_view alias) = 0;
    virtual StoreStats Stats(std::int64_t since) = 0;
};

}  // namespace brenvik
