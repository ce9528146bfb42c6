/*
 * Caches active links per thread by alias so lookups take no lock: each thread keeps one map
 * tagged with the id of the cache that last used it, and any other cache empties it before use.
 * Entries expire on lookup once kTimeToLive has passed.
 */
#include "service/redirect_cache.h"

#include <atomic>
#include <functional>
#include <unordered_map>

namespace brenvik {

namespace {

// With is_transparent and std::equal_to<>, find takes a string_view without building a
// std::string.
struct AliasHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view alias) const noexcept {
        return std::hash<std::string_view>{}(alias);
    }
};

struct Entry {
    Link link;
    std::chrono::steady_clock::time_point readAt;
};

struct ThreadEntries {
    std::uint64_t owner = 0;
    std::unordered_map<std::string, Entry, AliasHash, std::equal_to<>> entries;
};

// This thread's entries, emptied when they belong to another cache.
ThreadEntries& EntriesFor(std::uint64_t owner) {
    thread_local ThreadEntries local;
    if (local.owner != owner) {
        local.entries.clear();
        local.owner = owner;
    }
    return local;
}

// Starts at 1, so no cache matches the owner 0 of a thread's untouched map.
std::atomic<std::uint64_t> nextId{1};

}  // namespace

RedirectCache::RedirectCache() : id_(nextId.fetch_add(1)) {}

const Link* RedirectCache::Find(std::string_view alias, std::chrono::steady_clock::time_point now) {
    auto& entries = EntriesFor(id_).entries;
    const auto found = entries.find(alias);
    if (found == entries.end()) return nullptr;
    if (now - found->second.readAt >= kTimeToLive) {
        entries.erase(found);
        return nullptr;
    }
    return &found->second.link;
}

void RedirectCache::Keep(const Link& link, std::chrono::steady_clock::time_point now) {
    if (link.state != LinkState::Active) return;
    auto& entries = EntriesFor(id_).entries;
    // A full map is emptied whole rather than losing one entry.
    if (entries.size() >= kEntriesPerThread) entries.clear();
    entries.insert_or_assign(link.alias, Entry{link, now});
}

}  // namespace brenvik
