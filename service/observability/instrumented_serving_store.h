#pragma once

#include "service/core/link_store.h"
#include "service/observability/metrics.h"

namespace brenvik {

// A LinkStore that times every call to the one it wraps and counts the failures.
class InstrumentedLinkStore final : public LinkStore {
public:
    InstrumentedLinkStore(LinkStore& inner, Metrics& metrics) : inner_(inner), metrics_(metrics) {}

    InsertOutcome Insert(const Link& link) override;
    void InsertThen(const Link& link, std::function<void(InsertOutcome)> done) override;
    bool InsertsInBackground() const override { return inner_.InsertsInBackground(); }
    LookupResult FindByAlias(std::string_view alias) override;
    LookupResult FindByAliasWithoutVisits(std::string_view alias) override;
    LookupResult FindGeneratedFor(std::string_view longUrl) override;
    LookupResult FindDisabledFor(std::string_view longUrl) override;
    void CountVisit(const Link& link) override { inner_.CountVisit(link); }
    BatchOutcome InsertFeed(LinkFeed& feed) override { return inner_.InsertFeed(feed); }
    bool ForEachLink(const std::function<bool(const Link&)>& visit) override {
        return inner_.ForEachLink(visit);
    }
    bool IsHealthy() override;
    bool ForNewestLinks(std::size_t limit, const std::function<void(const Link&)>& visit) override {
        return inner_.ForNewestLinks(limit, visit);
    }
    ChangeOutcome SetState(std::string_view alias, LinkState state,
                           std::string_view reason) override {
        return inner_.SetState(alias, state, reason);
    }
    ChangeOutcome Release(std::string_view alias) override { return inner_.Release(alias); }
    StoreStats Stats(std::int64_t since) override;

private:
    LinkStore& inner_;
    Metrics& metrics_;
};

}  // namespace brenvik
