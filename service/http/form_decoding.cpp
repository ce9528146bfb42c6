/*
 * Splits a form body on "&", decodes each name and value, and stops at the first fault. On a fault
 * it returns the fields gathered so far with the error set. With error None, the result holds
 * every non-empty piece in order.
 */
#include "service/http/form_decoding.h"

#include <unordered_set>

#include "common/utf8.h"

namespace brenvik {

// The first match wins, though ParseForm leaves each name only once.
std::string_view FormFields::Value(std::string_view name) const {
    for (const auto& [fieldName, value] : fields) {
        if (fieldName == name) return value;
    }
    return {};
}

FormFields ParseForm(std::string_view body) {
    FormFields form;
    std::unordered_set<std::string> names;  // keeps the duplicate check linear
    std::size_t start = 0;
    // The "<=" makes sure the last piece is read. Example: for "a=1&", "a=1" is read, then the
    // empty piece at 4, and start becomes 5, which ends the loop.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view piece = body.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;

        // A piece without "=" is a name with an empty value.
        const std::size_t equals = piece.find('=');
        auto name = PercentDecode(piece.substr(0, equals), PlusSign::Space);
        auto value = PercentDecode(
            equals == std::string_view::npos ? std::string_view{} : piece.substr(equals + 1),
            PlusSign::Space);
        if (!name || !value) {
            form.error = FormError::MalformedEscape;
            return form;
        }
        if (!IsValidUtf8(*name) || !IsValidUtf8(*value)) {
            form.error = FormError::NotUtf8;
            return form;
        }
        // This check runs before the insert, so exactly 16 fields pass and a 17th refuses the
        // form.
        if (form.fields.size() == kMaxFormFields) {
            form.error = FormError::TooManyFields;
            return form;
        }
        if (!names.insert(*name).second) {
            form.error = FormError::DuplicateField;
            return form;
        }
        form.fields.emplace_back(std::move(*name), std::move(*value));
    }
    return form;
}

}  // namespace brenvik
