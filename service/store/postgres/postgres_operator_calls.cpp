/*
 * Operator commands and the stats read, each on one pooled connection borrowed for at most
 * kOperatorTime and never retried on a fresh connection. Each borrows, runs one prepared
 * statement, and turns a failed borrow or statement into false, Failed or a StoreStats without ok.
 * The lease gives the connection back when it goes out of scope.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "service/store/postgres/postgres_link_store.h"
#include "service/store/postgres/postgres_pool.h"
#include "service/store/postgres/postgres_time_limits.h"

namespace brenvik {

bool PostgresLinkStore::ForNewestLinks(std::size_t limit,
                                       const std::function<void(const Link&)>& visit) {
    PostgresLease connection = pool_->Borrow(Clock::now() + kOperatorTime);
    if (!connection) return false;
    // The count is sent as text, capped at the largest signed 64-bit value; for example, a limit
    // of SIZE_MAX on a 64-bit build is sent as 9223372036854775807.
    const std::string count = std::to_string(std::min<std::size_t>(limit, INT64_MAX));
    const Result result = connection->RunPrepared("list", "newest", {&count});
    if (!Succeeded(result)) return false;
    for (int row = 0; row < PQntuples(result.get()); ++row) visit(ReadLinkRow(result.get(), row));
    return true;
}

ChangeOutcome PostgresLinkStore::SetState(std::string_view alias, LinkState state,
                                          std::string_view reason) {
    // An alias that FitsInText rejects is answered NotFound, but a rejected reason makes the whole
    // change Failed.
    if (!FitsInText(alias)) return ChangeOutcome::NotFound;
    if (!FitsInText(reason)) return ChangeOutcome::Failed;
    PostgresLease connection = pool_->Borrow(Clock::now() + kOperatorTime);
    if (!connection) return ChangeOutcome::Failed;
    const std::string stateValue = std::to_string(static_cast<int>(state));
    const std::string reasonValue(reason), aliasValue(alias);
    const Result result =
        connection->RunPrepared("change", "set_state", {&stateValue, &reasonValue, &aliasValue});
    if (!Succeeded(result)) return ChangeOutcome::Failed;
    // PQcmdTuples gives the number of affected rows as text; "0" means no link has this alias.
    return std::strcmp(PQcmdTuples(result.get()), "0") != 0 ? ChangeOutcome::Changed
                                                            : ChangeOutcome::NotFound;
}

ChangeOutcome PostgresLinkStore::Release(std::string_view alias) {
    if (!FitsInText(alias)) return ChangeOutcome::NotFound;
    PostgresLease connection = pool_->Borrow(Clock::now() + kOperatorTime);
    if (!connection) return ChangeOutcome::Failed;
    const std::string aliasValue(alias);
    const Result result = connection->RunPrepared("release", "release", {&aliasValue});
    if (!Succeeded(result)) return ChangeOutcome::Failed;
    if (std::strcmp(PQcmdTuples(result.get()), "0") != 0) return ChangeOutcome::Changed;
    // Nothing removed: say why.
    const LookupResult found = connection->Find("by_alias", alias);
    if (found.status == LookupStatus::Failed) return ChangeOutcome::Failed;
    // Only a deleted generated link blocks release; any other existing link, or no link, is
    // reported NotFound.
    if (found.status == LookupStatus::Found && found.link.state == LinkState::Deleted &&
        found.link.generated) {
        return ChangeOutcome::NotAllowed;
    }
    return ChangeOutcome::NotFound;
}

StoreStats PostgresLinkStore::Stats(std::int64_t since) {
    StoreStats stats;
    PostgresLease connection = pool_->Borrow(Clock::now() + kOperatorTime);
    if (!connection) return stats;
    const std::string sinceValue = std::to_string(since);
    const Result result = connection->RunPrepared("stats", "stats", {&sinceValue});
    // Exactly one row of three counts is expected; ok is set only after all three are parsed, and
    // strtoll yields 0 for text it cannot read.
    if (!Succeeded(result) || PQntuples(result.get()) != 1) return stats;
    stats.links = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    stats.visits = std::strtoll(PQgetvalue(result.get(), 0, 1), nullptr, 10);
    stats.linksSince = std::strtoll(PQgetvalue(result.get(), 0, 2), nullptr, 10);
    stats.ok = true;
    return stats;
}

}  // namespace brenvik
