#include "service/observability/instrumented_link_store.h"

#include <chrono>

namespace brenvik {

namespace {

// Runs `call` and reports its time and whether `failed` says it went wrong.
template <typename Call, typename Failed>
auto Timed(Metrics& metrics, Call call, Failed failed) {
    const auto start = std::chrono::steady_clock::now();
    auto result = call();
    metrics.CountStoreCall(std::chrono::steady_clock::now() - start, failed(result));
    return result;
}

bool LookupFailed(const LookupResult& result) { return result.status == LookupStatus::Failed; }

}  // namespace

InsertOutcome InstrumentedLinkStore::Insert(const Link& link) {
    return Timed(
        metrics_, [&] { return inner_.Insert(link); },
        [](InsertOutcome outcome) { return outcome == InsertOutcome::Failed; });
}

void InstrumentedLinkStore::InsertThen(const Link& link, std::function<void(InsertOutcome)> done) {
    const auto start = std::chrono::steady_clock::now();
    inner_.InsertThen(link, [this, start, done = std::move(done)](InsertOutcome outcome) {
        metrics_.CountStoreCall(std::chrono::steady_clock::now() - start,
                                outcome == InsertOutcome::Failed);
        done(outcome);
    });
}

LookupResult InstrumentedLinkStore::FindByAlias(std::string_view alias) {
    return Timed(
        metrics_, [&] { return inner_.FindByAlias(alias); }, LookupFailed);
}

LookupResult InstrumentedLinkStore::FindByAliasWithoutVisits(std::string_view alias) {
    return Timed(
        metrics_, [&] { return inner_.FindByAliasWithoutVisits(alias); }, LookupFailed);
}

LookupResult InstrumentedLinkStore::FindGeneratedFor(std::string_view longUrl) {
    return Timed(
        metrics_, [&] { return inner_.FindGeneratedFor(longUrl); }, LookupFailed);
}

LookupResult InstrumentedLinkStore::FindDisabledFor(std::string_view longUrl) {
    return Timed(
        metrics_, [&] { return inner_.FindDisabledFor(longUrl); }, LookupFailed);
}

bool InstrumentedLinkStore::IsHealthy() {
    return Timed(
        metrics_, [&] { return inner_.IsHealthy(); }, [](bool ok) { return !ok; });
}

StoreStats InstrumentedLinkStore::Stats(std::int64_t since) {
    return Timed(
        metrics_, [&] { return inner_.Stats(since); },
        [](const StoreStats& stats) { return !stats.ok; });
}

}  // namespace brenvik
