#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch_object.h"

namespace brenvik {

using ObjectFactory = std::function<std::shared_ptr<DispatchObject>()>;

// One object class: its factory under a programmatic and a class identifier.
struct ClassEntry {
    std::string progId;
    std::string classId;
    ObjectFactory factory;
};

// Maps identifiers to the factories of object classes: a programmatic identifier
// ("Adodb.Stream"), compared without regard to case, or a class identifier in
// registry form ("{...}"), compared the same way. A plain value: whoever
// creates objects is given the registry to create them from. Reading a
// registry from several threads at once is safe; changing it is not.
class ClassRegistry {
public:
    ClassRegistry() = default;
    // The given classes; of two under the same programmatic identifier, the later.
    explicit ClassRegistry(std::vector<ClassEntry> entries);

    // Adds a class, or replaces the one already under `progId`.
    void Register(std::string progId, std::string classId, ObjectFactory factory);

    // The factory for `identifier`, or an empty function.
    ObjectFactory Find(std::string_view identifier) const;

private:
    std::vector<ClassEntry>::const_iterator Lookup(std::string_view identifier) const;

    std::vector<ClassEntry> entries_;
};

// The system objects of this platform (defined next to their classes).
std::vector<ClassEntry> SystemClassEntries();

// The registry of the system objects, made at the first call and never changed.
const ClassRegistry& SystemClasses();

}  // namespace brenvik
