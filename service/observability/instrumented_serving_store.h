/*
 * A ServingStore decorator that passes calls to the wrapped store and times them through Metrics;
 * LookupsMayWait and CountVisit go straight through, neither timed nor counted.
 */
#pragma once

#include "service/core/serving_store.h"
#include "service/observability/metrics.h"

namespace brenvik {

// A ServingStore that times every call to the one it wraps and counts the failures.
class InstrumentedServingStore final : public ServingStore {
public:
    InstrumentedServingStore(ServingStore& inner, Metrics& metrics)
        : inner_(inner), metrics_(metrics) {}

    InsertOutcome Insert(const Link& link) override;
    void InsertThen(const Link& link, std::function<void(InsertOutcome)> done) override;
    bool LookupsMayWait() const override { return inner_.LookupsMayWait(); }
    LookupResult FindByAlias(std::string_view alias) override;
    LookupResult FindByAliasWithoutVisits(std::string_view alias) override;
    LookupResult FindGeneratedFor(std::string_view longUrl) override;
    LookupResult FindDisabledFor(std::string_view longUrl) override;
    void CountVisit(const Link& link) override { inner_.CountVisit(link); }
    bool IsHealthy() override;
    StoreStats Stats(std::int64_t since) override;

private:
    // Neither reference is owned: the wrapped store and the metrics must both outlive this
    // wrapper.
    ServingStore& inner_;
    Metrics& metrics_;
};

}  // namespace brenvik
