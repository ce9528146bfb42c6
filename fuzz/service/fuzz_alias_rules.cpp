// Aliases: an accepted alias is strict UTF-8 in NFC and NFKC, within the length, not a
// reserved name in any disguise, and of one look-alike script at most.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/utf8.h"
#include "service/core/link_rules.h"
#include "service/url/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view alias(reinterpret_cast<const char*>(data), size);
    if (brenvik::CheckAlias(alias) != nullptr || alias.empty()) return 0;
    if (!brenvik::IsValidUtf8(alias) || !brenvik::IsNfc(alias) || !brenvik::IsNfkc(alias)) {
        std::abort();
    }
    if (brenvik::IsReservedAlias(alias) || brenvik::MixesLookAlikeScripts(alias)) std::abort();
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < alias.size(); ++characters) {
        if (!brenvik::NextCodePoint(alias, pos)) std::abort();
    }
    if (characters > brenvik::kMaxAliasCharacters) std::abort();
    // Folding a folded name changes nothing more that matters to the reserved check.
    const auto folded = brenvik::CompatibilityCaseFold(alias);
    if (!folded) std::abort();
    if (brenvik::IsReservedAlias(*folded)) std::abort();
    return 0;
}
