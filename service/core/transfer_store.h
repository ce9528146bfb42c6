#pragma once

#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "service/core/link.h"

namespace brenvik {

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

// What moving all links in or out (import, export) needs of a store.
// Implementations are safe to call from many threads at once.
class TransferStore {
public:
    virtual ~TransferStore() = default;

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
};

}  // namespace brenvik
