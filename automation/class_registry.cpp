/*
 * Keeps classes in a vector that is searched linearly, replacing any class with a duplicate
 * programmatic identifier. An identifier is looked up as a class identifier when it begins with
 * '{'. SystemClasses builds its registry once from SystemClassEntries.
 */
#include "automation/class_registry.h"

#include <algorithm>

#include "common/ascii_case.h"

namespace brenvik {

ClassRegistry::ClassRegistry(std::vector<ClassEntry> entries) {
    for (ClassEntry& entry : entries)
        Register(std::move(entry.progId), std::move(entry.classId), std::move(entry.factory));
}

void ClassRegistry::Register(std::string progId, std::string classId, ObjectFactory factory) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const ClassEntry& e) {
        return EqualsIgnoringAsciiCase(e.progId, progId);
    });
    // Erasing and then appending moves a replaced class to the end of the vector.
    if (it != entries_.end()) entries_.erase(it);
    entries_.push_back({std::move(progId), std::move(classId), std::move(factory)});
}

ObjectFactory ClassRegistry::Find(std::string_view identifier) const {
    auto it = Lookup(identifier);
    return it == entries_.end() ? ObjectFactory() : it->factory;
}

std::vector<ClassEntry>::const_iterator ClassRegistry::Lookup(std::string_view identifier) const {
    // For example, "{...}" is matched against class identifiers and "Adodb.Stream" against
    // programmatic ones; an empty identifier is treated as programmatic.
    const bool isClassId = !identifier.empty() && identifier.front() == '{';
    return std::find_if(entries_.begin(), entries_.end(), [&](const ClassEntry& e) {
        return EqualsIgnoringAsciiCase(isClassId ? e.classId : e.progId, identifier);
    });
}

const ClassRegistry& SystemClasses() {
    // C++ runs this initialization only once, even when first calls happen concurrently.
    static const ClassRegistry classes(SystemClassEntries());
    return classes;
}

}  // namespace brenvik
