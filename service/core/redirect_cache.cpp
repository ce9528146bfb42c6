#include "service/core/redirect_cache.h"

#include <atomic>
#include <functional>
#include <vector>

namespace brenvik {

namespace {

struct Slot {
    Link link;
    std::chrono::steady_clock::time_point readAt;
    bool used = false;
};

// This thread's slots: a table indexed by the alias's hash, one link a slot, so that
// keeping a link reuses the slot's strings instead of allocating.
struct ThreadSlots {
    std::uint64_t owner = 0;
    std::vector<Slot> slots;
};

// This thread's slots, emptied when they belong to another cache.
std::vector<Slot>& SlotsFor(std::uint64_t owner) {
    thread_local ThreadSlots local;
    if (local.owner != owner) {
        local.slots.assign(RedirectCache::kEntriesPerThread, Slot{});
        local.owner = owner;
    }
    return local.slots;
}

Slot& SlotOf(std::vector<Slot>& slots, std::string_view alias) {
    return slots[std::hash<std::string_view>{}(alias) % slots.size()];
}

std::atomic<std::uint64_t> nextId{1};

}  // namespace

RedirectCache::RedirectCache() : id_(nextId.fetch_add(1)) {}

const Link* RedirectCache::Find(std::string_view alias, std::chrono::steady_clock::time_point now) {
    Slot& slot = SlotOf(SlotsFor(id_), alias);
    if (!slot.used || slot.link.alias != alias) return nullptr;
    if (now - slot.readAt >= kTimeToLive) {
        slot.used = false;
        return nullptr;
    }
    return &slot.link;
}

void RedirectCache::Keep(const Link& link, std::chrono::steady_clock::time_point now) {
    if (link.state != LinkState::Active) return;
    Slot& slot = SlotOf(SlotsFor(id_), link.alias);
    slot.link = link;
    slot.readAt = now;
    slot.used = true;
}

}  // namespace brenvik
