#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/percent_encoding.h"

namespace brenvik {

// Note: a create needs two fields; the cap keeps a body of bare names cheap to refuse.
inline constexpr std::size_t kMaxFormFields = 16;

enum class FormError { None, MalformedEscape, NotUtf8, DuplicateField, TooManyFields };

struct FormFields {
    FormError error = FormError::None;
    // Decoded name/value pairs in the order they came; empty pieces ("a&&b") are skipped.
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the field `name`, or "" when it is absent.
    std::string_view Value(std::string_view name) const;
};

// Parses an application/x-www-form-urlencoded body: "+" is a space, names and values
// must decode to strict UTF-8, a name may appear only once, and there are at most
// kMaxFormFields fields.
FormFields ParseForm(std::string_view body);

}  // namespace brenvik
