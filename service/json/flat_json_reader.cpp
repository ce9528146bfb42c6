// The JSON syntax itself is jansson's; this file only maps its values to ours.

#include "service/json/flat_json_reader.h"

#include <jansson.h>

#include <memory>

namespace brenvik {

namespace {

struct JsonFree {
    void operator()(json_t* value) const { json_decref(value); }
};

}  // namespace

std::optional<FlatJsonObject> ReadFlatJsonObject(std::string_view text) {
    json_error_t error;
    // Duplicate names are refused; NUL characters and trailing text are refused by
    // default, and so are invalid UTF-8 and lone surrogates.
    const std::unique_ptr<json_t, JsonFree> root(
        json_loadb(text.data(), text.size(), JSON_REJECT_DUPLICATES, &error));
    if (!root || !json_is_object(root.get())) return std::nullopt;
    FlatJsonObject object;
    const char* name = nullptr;
    json_t* value = nullptr;
    json_object_foreach(root.get(), name, value) {
        FlatJsonValue member;
        switch (json_typeof(value)) {
            case JSON_NULL: member = nullptr; break;
            case JSON_TRUE: member = true; break;
            case JSON_FALSE: member = false; break;
            case JSON_INTEGER: member = std::int64_t{json_integer_value(value)}; break;
            case JSON_STRING:
                member.emplace<std::string>(json_string_value(value), json_string_length(value));
                break;
            case JSON_REAL:
            case JSON_ARRAY:
            case JSON_OBJECT: return std::nullopt;
        }
        object.emplace(name, std::move(member));
    }
    return object;
}

}  // namespace brenvik
