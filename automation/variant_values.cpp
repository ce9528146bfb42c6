// How the facility's arguments and byte arrays become variants and back:
// the same on every back end, since both carry the same Variant.
#include <cstdint>

#include "automation/automation.h"
#include "common/code_page.h"

namespace brenvik {

bool Argument::ToVariant(Variant& out) const {
    switch (kind_) {
        case Kind::Text: out = Variant(TextToUnicode(*text_)); return true;
        case Kind::Chars: out = Variant(TextToUnicode(Text(chars_))); return true;
        case Kind::Int32: out = Variant(int_); return true;
        case Kind::Boolean: out = Variant(bool_); return true;
        case Kind::Variant: out = *variant_; return true;
        case Kind::Omitted: out = Variant::Missing(); return true;
        case Kind::Unsupported: return false;
    }
    return false;
}

void ClearVariant(Variant& variant) { variant.Clear(); }

void BytesToVariant(Variant& variant, const Bytes& bytes) { variant = Variant(bytes); }

// A string converts as the platform converts it to a byte array: its UTF-16
// code units, little-endian.
Bytes VariantToBytes(const Variant& variant) {
    switch (variant.Type()) {
        case VariantType::ByteArray: return variant.AsByteArray();
        case VariantType::String: {
            const std::u16string& s = variant.AsString();
            Bytes bytes;
            bytes.reserve(s.size() * 2);
            for (char16_t c : s) {
                bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
                bytes.push_back(static_cast<std::uint8_t>(c >> 8));
            }
            return bytes;
        }
        default: return {};
    }
}

}  // namespace brenvik
