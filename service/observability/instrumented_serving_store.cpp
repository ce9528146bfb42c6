/*
 * Times each call to the wrapped ServingStore and reports its duration and failure to
 * Metrics::CountStoreCall, returning the inner result unchanged. Synchronous calls go through
 * Timed with a per-method predicate deciding what counts as a failure: a Failed insert or lookup,
 * a false health answer, or stats without ok. InsertThen instead measures from the call until the
 * inner store runs its callback, so its time covers the whole asynchronous write.
 */
#include "service/observability/instrumented_serving_store.h"

#include <chrono>

namespace brenvik {

namespace {

// Runs `call` and reports its time and whether `failed` says it went wrong.
template <typename Call, typename Failed>
auto Timed(Metrics& metrics, Call call, Failed failed) {
    // steady_clock rather than system_clock, so a wall-clock change during the call cannot make
    // the measured time negative or huge.
    const auto start = std::chrono::steady_clock::now();
    auto result = call();
    // Every call is observed in the store histogram whether it failed or not; `failed` only
    // decides whether the error counter also rises.
    metrics.CountStoreCall(std::chrono::steady_clock::now() - start, failed(result));
    return result;
}

bool LookupFailed(const LookupResult& result) { return result.status == LookupStatus::Failed; }

}  // namespace

InsertOutcome InstrumentedServingStore::Insert(const Link& link) {
    return Timed(
        metrics_, [&] { return inner_.Insert(link); },
        [](InsertOutcome outcome) { return outcome == InsertOutcome::Failed; });
}

void InstrumentedServingStore::InsertThen(const Link& link,
                                          std::function<void(InsertOutcome)> done) {
    const auto start = std::chrono::steady_clock::now();
    // The callback uses metrics_ through `this` whenever the inner store runs it, so this wrapper
    // must outlive every InsertThen still under way.
    inner_.InsertThen(link, [this, start, done = std::move(done)](InsertOutcome outcome) {
        metrics_.CountStoreCall(std::chrono::steady_clock::now() - start,
                                outcome == InsertOutcome::Failed);
        done(outcome);
    });
}

LookupResult InstrumentedServingStore::FindByAlias(std::string_view alias) {
    return Timed(
        metrics_, [&] { return inner_.FindByAlias(alias); }, LookupFailed);
}

LookupResult InstrumentedServingStore::FindByAliasWithoutVisits(std::string_view alias) {
    return Timed(
        metrics_, [&] { return inner_.FindByAliasWithoutVisits(alias); }, LookupFailed);
}

LookupResult InstrumentedServingStore::FindGeneratedFor(std::string_view longUrl) {
    return Timed(
        metrics_, [&] { return inner_.FindGeneratedFor(longUrl); }, LookupFailed);
}

LookupResult InstrumentedServingStore::FindDisabledFor(std::string_view longUrl) {
    return Timed(
        metrics_, [&] { return inner_.FindDisabledFor(longUrl); }, LookupFailed);
}

bool InstrumentedServingStore::IsHealthy() {
    // A health check that answers false is counted as a failed store call.
    return Timed(
        metrics_, [&] { return inner_.IsHealthy(); }, [](bool ok) { return !ok; });
}

StoreStats InstrumentedServingStore::Stats(std::int64_t since) {
    return Timed(
        metrics_, [&] { return inner_.Stats(since); },
        [](const StoreStats& stats) { return !stats.ok; });
}

}  // namespace brenvik
