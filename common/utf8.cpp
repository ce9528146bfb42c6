/*
 * Decodes and encodes UTF-8 through one private decoder, Decode, which both the strict
 * NextCodePoint and the lenient Utf8ToUnicode call; the two differ only in whether an encoded
 * surrogate is refused. IsValidUtf8 stops at the first failure. ReplaceInvalidUtf8 and
 * Utf8ToUnicode instead put U+FFFD in place of the failed sequence and step past one byte, so the
 * next try starts at the byte after it. AppendUtf8 is the encoder; UnicodeToUtf8 feeds it code
 * points rebuilt from surrogate pairs.
 */
#include "common/utf8.h"

#include <algorithm>

namespace brenvik {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Whether Decode lets an encoded surrogate (U+D800 to U+DFFF) through; Passed keeps each half of a
// CESU-8 pair as its own code unit.
enum class Surrogates { Refused, Passed };

// The one decoder of both readings: the code point at `pos`, `pos` moved past it.
std::optional<char32_t> Decode(std::string_view bytes, std::size_t& pos, Surrogates surrogates) {
    if (pos >= bytes.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // C0 and C1 are left out because any two-byte form they start is overlong; F5 and above would
    // start values past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the input fails here, before any byte past the end is read;
    // pos stays unchanged on every failure path.
    if (bytes.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[pos + i]);
        if ((next & 0xC0u) != 0x80u) return std::nullopt;
        value = (value << 6) | (next & 0x3Fu);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // smallest rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (value < smallest || value > 0x10FFFF || (surrogate && surrogates == Surrogates::Refused)) {
        return std::nullopt;
    }
    pos += length;
    return value;
}

}  // namespace

std::optional<char32_t> NextCodePoint(std::string_view bytes, std::size_t& pos) {
    return Decode(bytes, pos, Surrogates::Refused);
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (!NextCodePoint(bytes, pos)) return false;
    }
    return true;
}

std::string ReplaceInvalidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (NextCodePoint(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            AppendUtf8(out, kReplacement);
            // Skipping only the lead byte lets the bytes after it start sequences of their own: C3
            // 41 gives U+FFFD and then 'A'.
            pos = start + 1;
        }
    }
    return out;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
    auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

std::u16string Utf8ToUnicode(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        const auto decoded = Decode(utf8, pos, Surrogates::Passed);
        if (!decoded) {
            out += static_cast<char16_t>(kReplacement);
            pos = start + 1;
        } else if (*decoded >= 0x10000) {
            // Splits the code point into a surrogate pair: U+1F600 gives offset 0xF600, so the
            // units are 0xD83D and 0xDE00.
            const char32_t offset = *decoded - 0x10000;
            out += static_cast<char16_t>(0xD800 + (offset >> 10));
            out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        } else {
            out += static_cast<char16_t>(*decoded);
        }
    }
    return out;
}

std::string UnicodeToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Rebuilds the code point from the pair: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = U+1F600.
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsAscii(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

}  // namespace brenvik
