/*
 * Checks and transforms UTF-8 text with libunistring: normalization tests, NFKC case folding, and
 * a test for Latin, Greek and Cyrillic letters in one string. Normalized is the shared step; it
 * copies the library's result into a std::string, and a null result becomes nullopt.
 */
#include "service/url/unicode_text.h"

#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>
#include <unistr.h>

#include <cstring>

#include "common/free_deleter.h"
#include "common/utf8.h"

namespace brenvik {

namespace {

using LibraryBytes = FreedPointer<std::uint8_t>;

const std::uint8_t* Bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::optional<std::string> Normalized(uninorm_t form, std::string_view text) {
    std::size_t length = 0;
    const LibraryBytes result(u8_normalize(form, Bytes(text), text.size(), nullptr, &length));
    if (!result) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(result.get()), length);
}

}  // namespace

bool IsNfc(std::string_view text) {
    if (IsAscii(text)) return true;  // the common case, without a copy
    const auto normalized = Normalized(UNINORM_NFC, text);
    // The text is in the form only when normalizing leaves it byte for byte the same; a failed
    // normalization counts as not in the form.
    return normalized && *normalized == text;
}

bool IsNfkc(std::string_view text) {
    if (IsAscii(text)) return true;
    const auto normalized = Normalized(UNINORM_NFKC, text);
    return normalized && *normalized == text;
}

std::optional<std::string> CompatibilityCaseFold(std::string_view text) {
    const auto compatible = Normalized(UNINORM_NFKC, text);
    if (!compatible) return std::nullopt;
    std::size_t length = 0;
    // NFKC is also passed as the output form, so the folded text is normalized again after its
    // case changes.
    const LibraryBytes folded(u8_casefold(Bytes(*compatible), compatible->size(), nullptr,
                                          UNINORM_NFKC, nullptr, &length));
    if (!folded) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(folded.get()), length);
}

bool MixesLookAlikeScripts(std::string_view text) {
    if (IsAscii(text)) return false;  // Latin letters only
    // A function-local static, so the three script look-ups run once, on the first call.
    static const uc_script_t* const kLookAlike[] = {
        uc_script_byname("Latin"), uc_script_byname("Greek"), uc_script_byname("Cyrillic")};
    const uc_script_t* seen = nullptr;
    const std::uint8_t* at = Bytes(text);
    const std::uint8_t* const end = at + text.size();
    while (at < end) {
        ucs4_t codePoint = 0;
        const int length = u8_mbtouc(&codePoint, at, static_cast<std::size_t>(end - at));
        // A length of zero or less stops the scan and reports no mix.
        if (length <= 0) return false;
        at += length;
        const uc_script_t* script = uc_script(codePoint);
        if (script == nullptr) continue;
        for (const uc_script_t* lookAlike : kLookAlike) {
            if (script != lookAlike) continue;
            // True at the first look-alike letter whose script differs from an earlier one;
            // letters of other scripts are skipped. For "pаy" with a Cyrillic а, p sets Latin,
            // then а is Cyrillic, so true.
            if (seen != nullptr && seen != script) return true;
            seen = script;
        }
    }
    return false;
}

}  // namespace brenvik
