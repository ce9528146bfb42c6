// Form bodies: decoding never crashes, and what it accepts keeps its promises.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "common/utf8.h"
#include "service/http/form_decoding.h"

// Each input is read as a form body; field rules are checked only when ParseForm reports no error,
// while the encode–decode round trip below is checked for every input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const brenvik::FormFields form = brenvik::ParseForm(body);
    if (form.error == brenvik::FormError::None) {
        if (form.fields.size() > brenvik::kMaxFormFields) std::abort();
        // The views in the set point into form.fields, so a name given twice fails to insert and
        // aborts.
        std::set<std::string_view> names;
        for (const auto& [name, value] : form.fields) {
            if (!names.insert(name).second) std::abort();
            if (!brenvik::IsValidUtf8(name) || !brenvik::IsValidUtf8(value)) std::abort();
        }
    }
    // Encoding then decoding gives back any bytes.
    const auto decoded =
        brenvik::PercentDecode(brenvik::PercentEncode(body), brenvik::PlusSign::Space);
    // With PlusSign::Space a '+' decodes to a space, so the encoder must escape any '+' in the
    // body for this to pass; an empty result also aborts.
    if (!decoded || *decoded != body) std::abort();
    return 0;
}
