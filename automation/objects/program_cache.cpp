/*
 * Keeps compiled bytecode for repeated set-up programs, with every member that reads or changes
 * state holding one mutex. NoteCompile records hash-and-length sightings in a 64-slot ring, Store
 * keeps at most four programs ordered by use, and Find moves a hit to the front. Bytecode is held
 * by a shared pointer, so an evicted program stays alive for any caller still holding it.
 */
#include "automation/objects/program_cache.h"

#include <functional>
#include <utility>

namespace brenvik {

std::shared_ptr<const std::string> ProgramCache::Find(std::string_view source) {
    if (!Cacheable(source)) return nullptr;
    std::lock_guard lock(mutex_);
    for (auto it = programs_.begin(); it != programs_.end(); ++it) {
        if (it->source != source) continue;
        // splice keeps `it` valid, so after the move to the front it still names the found entry.
        programs_.splice(programs_.begin(), programs_, it);
        ++hits_;
        return it->bytecode;
    }
    return nullptr;
}

bool ProgramCache::NoteCompile(std::string_view source) {
    if (!Cacheable(source)) return false;
    // Only hash and length are compared, so different sources that share both count as one
    // sighting. A match leaves the ring unchanged.
    const Sighting seen{std::hash<std::string_view>{}(source), source.size()};
    std::lock_guard lock(mutex_);
    for (const Sighting& s : sightings_) {
        if (s.hash == seen.hash && s.length == seen.length) return true;
    }
    if (sightings_.size() < kMaxSightings) {
        sightings_.push_back(seen);
    } else {
        // A full ring overwrites the oldest slot first: the 65th sighting replaces slot 0, and the
        // next one replaces slot 1.
        sightings_[nextSighting_] = seen;
        nextSighting_ = (nextSighting_ + 1) % kMaxSightings;
    }
    return false;
}

void ProgramCache::Store(std::string_view source, std::string bytecode) {
    if (!Cacheable(source)) return;
    Program program{std::string(source), std::make_shared<const std::string>(std::move(bytecode))};
    std::lock_guard lock(mutex_);
    for (auto it = programs_.begin(); it != programs_.end(); ++it) {
        if (it->source == source) {
            programs_.erase(it);
            break;
        }
    }
    programs_.push_front(std::move(program));
    if (programs_.size() > kMaxPrograms) programs_.pop_back();
}

std::size_t ProgramCache::ProgramCount() const {
    std::lock_guard lock(mutex_);
    return programs_.size();
}

std::size_t ProgramCache::HeldBytes() const {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (const Program& p : programs_) bytes += p.source.size() + p.bytecode->size();
    return bytes;
}

bool ProgramCache::Holds(std::string_view source) const {
    std::lock_guard lock(mutex_);
    for (const Program& p : programs_) {
        if (p.source == source) return true;
    }
    return false;
}

std::size_t ProgramCache::Hits() const {
    std::lock_guard lock(mutex_);
    return hits_;
}

ProgramCache& SharedProgramCache() {
    static ProgramCache cache;
    return cache;
}

}  // namespace brenvik
