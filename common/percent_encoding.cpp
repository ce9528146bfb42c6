/*
 * Percent-encodes bytes, keeping as they are only those the caller's test accepts, and decodes %XX
 * escapes back to bytes, turning '+' into a space only when asked; decoding refuses the whole
 * input at the first malformed escape.
 */
#include "common/percent_encoding.h"

#include "common/hex_digits.h"

namespace brenvik {

bool IsUnreservedByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char)) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (keep(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // The high nibble comes first and then the low one, so byte 0xE4 gives "%E4".
            out.push_back(kUpperHexDigits[byte >> 4]);
            out.push_back(kUpperHexDigits[byte & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view encoded, PlusSign plus) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '%') {
            // Fewer than three bytes left means the escape is cut off: "ab%4" at i=2 has only two.
            if (encoded.size() - i < 3) return std::nullopt;
            const int high = HexDigitValue(encoded[i + 1]);
            const int low = HexDigitValue(encoded[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plus == PlusSign::Space) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace brenvik
