#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brenvik {

// A member value of a flat JSON object: null, a boolean, an integer or a string.
using FlatJsonValue = std::variant<std::nullptr_t, bool, std::int64_t, std::string>;
using FlatJsonObject = std::map<std::string, FlatJsonValue, std::less<>>;

// Reads one JSON object, with jansson, whose members are all null, true, false,
// integers (64-bit, no fraction or exponent) or strings; surrounding whitespace is
// allowed. Empty for anything else: nested values, duplicate names, invalid UTF-8,
// lone surrogates, NUL and raw control characters, trailing text.
std::optional<FlatJsonObject> ReadFlatJsonObject(std::string_view text);

// The member `name` when the object has it as a T; null when it is missing, and null
// with `wrongType` set when it holds another type.
template <typename T>
const T* FindMember(const FlatJsonObject& object, std::string_view name, bool& wrongType) {
    const auto found = object.find(name);
    if (found == object.end()) return nullptr;
    const T* value = std::get_if<T>(&found->second);
    if (value == nullptr) wrongType = true;
    return value;
}

}  // namespace brenvik
