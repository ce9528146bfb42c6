#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik {

// What an operator has done with a link. Values are stored; only ever append.
enum class LinkState : int {
    Active = 0,
    Disabled = 1,  // answers 410 Gone; can be enabled again
    Deleted = 2,   // a tombstone: the alias stays taken so that it never points elsewhere
};

// The condition, in SQL, that holds for a link's row while it is not deleted: the
// states below Deleted are the live ones. Both stores' queries and indexes use it.
constexpr std::array<char, 9> NotDeletedSqlText() {
    static_assert(static_cast<int>(LinkState::Deleted) < 10, "written as one digit");
    std::array<char, 9> text{};
    const std::string_view below = "state < ";
    for (std::size_t i = 0; i < below.size(); ++i) text[i] = below[i];
    text[8] = static_cast<char>('0' + static_cast<int>(LinkState::Deleted));
    return text;
}
inline constexpr std::array<char, 9> kNotDeletedSqlText = NotDeletedSqlText();
inline constexpr std::string_view kNotDeletedSql(kNotDeletedSqlText.data(),
                                                 kNotDeletedSqlText.size());
// SQLite keeps the condition's text in its index definitions.
static_assert(kNotDeletedSql == "state < 2");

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

// Whether an imported link is the one a store already holds under its alias, which
// an import skips.
inline bool IsAlreadyPresent(const Link& stored, const Link& imported) {
    return stored.longUrl == imported.longUrl && stored.generated == imported.generated &&
           stored.state == imported.state;
}

}  // namespace brenvik
