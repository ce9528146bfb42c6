#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik {

// Compiled programs shared by the script engines of the process, so that the
// program every new engine is set up with (the JSON library script) is
// compiled once. Only such code is worth keeping: engines offer nothing but
// their set-up program, and a program is stored the second time it is
// compiled, never the first (until then only its hash and length are noted),
// so a program carrying data is not held after its engine is gone. Kept
// programs are few and small, the least recently used going first. Safe to
// use from several threads.
class ProgramCache {
public:
    // Smaller programs compile faster than a cache could help them.
    static constexpr std::size_t kMinSourceBytes = 2048;
    // Larger ones are data, not code: they are neither noted nor kept.
    static constexpr std::size_t kMaxSourceBytes = 256u << 10;
    static constexpr std::size_t kMaxPrograms = 4;
    static constexpr std::size_t kMaxSightings = 64;

    // The bytecode kept for `source`, or null. A hit makes it the most recent.
    std::shared_ptr<const std::string> Find(std::string_view source);

    // Called before `source` is compiled: true when its bytecode should then be
    // handed to Store (the program has been compiled before).
    bool NoteCompile(std::string_view source);

    // Keeps `bytecode` as the compiled form of `source`.
    void Store(std::string_view source, std::string bytecode);

    std::size_t ProgramCount() const;
    // Bytes of source and bytecode held together.
    std::size_t HeldBytes() const;
    bool Holds(std::string_view source) const;
    // How many Find calls found their program.
    std::size_t Hits() const;

private:
    struct Program {
        std::string source;
        std::shared_ptr<const std::string> bytecode;
    };
    struct Sighting {
        std::size_t hash;
        std::size_t length;
    };
    static bool Cacheable(std::string_view source) {
        return source.size() >= kMinSourceBytes && source.size() <= kMaxSourceBytes;
    }

    mutable std::mutex mutex_;
    std::list<Program> programs_;  // most recently used first
    std::vector<Sighting> sightings_;
    std::size_t nextSighting_ = 0;
    std::size_t hits_ = 0;
};

// The one cache every in-process script engine uses.
ProgramCache& SharedProgramCache();

}  // namespace brenvik
