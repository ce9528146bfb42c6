/*
 * Backs the redirect cache with fixed tables of direct-mapped slots. A thread picks its table by
 * hashing its id, an alias picks its slot by hashing itself, and a newer link overwrites whatever
 * the slot held.
 */
#include "service/core/redirect_cache.h"

#include <functional>
#include <thread>
#include <utility>

namespace brenvik {

namespace {

std::size_t SlotIndex(std::string_view alias, std::size_t slots) {
    return std::hash<std::string_view>{}(alias) % slots;
}

}  // namespace

RedirectCache::RedirectCache() {
    for (Table& table : tables_) table.slots.resize(kEntriesPerTable);
}

RedirectCache::Table& RedirectCache::TableOfThisThread() {
    return tables_[std::hash<std::thread::id>{}(std::this_thread::get_id()) % kTables];
}

std::shared_ptr<const Link> RedirectCache::Find(std::string_view alias,
                                                std::chrono::steady_clock::time_point now) {
    Table& table = TableOfThisThread();
    std::lock_guard lock(table.mutex);
    Slot& slot = table.slots[SlotIndex(alias, table.slots.size())];
    // Different aliases can hash to one slot, so the stored alias must match for a hit.
    if (!slot.link || slot.link->alias != alias) return nullptr;
    // readAt is set only by Keep, so an entry expires a fixed time after it was stored, however
    // often it is found; stale entries are dropped here.
    if (now - slot.readAt >= kTimeToLive) {
        slot.link.reset();
        return nullptr;
    }
    return slot.link;
}

void RedirectCache::Keep(std::shared_ptr<const Link> link,
                         std::chrono::steady_clock::time_point now) {
    if (!link || link->state != LinkState::Active) return;
    Table& table = TableOfThisThread();
    std::shared_ptr<const Link> replaced;  // freed after the lock is let go
    std::lock_guard lock(table.mutex);
    Slot& slot = table.slots[SlotIndex(link->alias, table.slots.size())];
    replaced = std::exchange(slot.link, std::move(link));
    slot.readAt = now;
}

}  // namespace brenvik
