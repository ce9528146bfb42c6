#include "service/core/link_rules.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>

#include "common/ascii_case.h"
#include "common/utf8.h"
#include "service/core/fixed_paths.h"
#include "service/core/reply_messages.h"
#include "service/url/unicode_text.h"
#include "service/url/web_address.h"
#include "service/url/web_host.h"

namespace brenvik {

namespace {

bool IsSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// Letters and digits of every script, as the C.UTF-8 character classes define them;
// the locale is made once and never depends on the environment.
bool IsLetterOrDigit(char32_t codePoint) {
    static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (codePoint < 0x80) {
        return (codePoint >= 'a' && codePoint <= 'z') || (codePoint >= 'A' && codePoint <= 'Z') ||
               (codePoint >= '0' && codePoint <= '9');
    }
    return utf8Locale != locale_t{} && iswalnum_l(static_cast<wint_t>(codePoint), utf8Locale);
}

struct SplitUrl {
    std::string_view scheme;
    std::string_view authority;
    bool hasAuthority = false;
};

// Splits "scheme://authority/rest"; the scheme is empty when the address has none.
SplitUrl SplitSchemeAndAuthority(std::string_view url) {
    SplitUrl split;
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return split;
    const std::string_view scheme = url.substr(0, colon);
    if (!std::all_of(scheme.begin(), scheme.end(), IsSchemeCharacter) ||
        !((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) {
        return split;
    }
    split.scheme = scheme;
    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return split;
    rest.remove_prefix(2);
    split.hasAuthority = true;
    // A backslash ends the authority as "/" does, the way browsers read http addresses.
    split.authority = rest.substr(0, rest.find_first_of("/?#\\"));
    return split;
}

int DefaultPortOf(std::string_view scheme) {
    if (EqualsIgnoringAsciiCase(scheme, "http")) return 80;
    if (EqualsIgnoringAsciiCase(scheme, "https")) return 443;
    return 0;
}

}  // namespace

std::optional<WebOrigin> ParseWebOrigin(std::string_view url) {
    const SplitUrl split = SplitSchemeAndAuthority(url);
    const int defaultPort = DefaultPortOf(split.scheme);
    if (defaultPort == 0 || !split.hasAuthority || split.authority.empty()) return std::nullopt;
    AddressParts parts;
    if (SplitWebAddress(url, parts) != AddressProblem::None) return std::nullopt;
    const auto host = NormalizeWebHost(parts.host);
    if (!host) return std::nullopt;
    return WebOrigin{defaultPort == 80 ? "http" : "https", host->canonical, parts.port};
}

const char* CheckLongUrl(std::string_view url, std::span<const WebOrigin> serviceOrigins) {
    using namespace reply_messages;
    if (url.empty()) return kUrlEmpty;
    if (url.size() > kMaxLongUrlBytes) return kUrlTooLong;
    if (std::any_of(url.begin(), url.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F;
        })) {
        return kUrlHasSpaceOrControl;
    }
    const SplitUrl split = SplitSchemeAndAuthority(url);
    if (DefaultPortOf(split.scheme) == 0) return kUrlSchemeNotAllowed;
    // Browsers skip extra slashes ("http:///host"); such an address is refused.
    if (!split.hasAuthority || split.authority.empty()) return kUrlWithoutHost;
    AddressParts parts;
    switch (SplitWebAddress(url, parts)) {
        case AddressProblem::NoHost: return kUrlWithoutHost;
        case AddressProblem::BadPort: return kUrlBadPort;
        case AddressProblem::BadHost: return kUrlBadHost;
        case AddressProblem::None: break;
    }
    // The host as a browser would resolve it, so that no spelling of this machine or
    // of the service gets through; the address itself is kept as it was given.
    const auto host = NormalizeWebHost(parts.host);
    if (!host) return kUrlBadHost;
    for (const WebOrigin& serviceOrigin : serviceOrigins) {
        if (host->canonical == serviceOrigin.host) return kUrlPointsAtService;
    }
    if (host->isLocalMachine) return kUrlPointsAtLocalMachine;
    return nullptr;
}

bool IsReservedAlias(std::string_view alias) {
    // Names kept back besides the paths the service answers today, for pages it may
    // answer later.
    static constexpr std::array<std::string_view, 10> kKeptBack = {
        "create", "index.html", "index.php", "api",    "admin",
        "static", "assets",     "export",    "import", "sitemap.xml"};
    // Compared after compatibility case folding, so that fullwidth or otherwise
    // decorated forms of a reserved name are reserved as well.
    // ASCII folds to itself, as far as a comparison ignoring ASCII case can tell.
    const auto folded =
        !IsAscii(alias) && IsValidUtf8(alias) ? CompatibilityCaseFold(alias) : std::nullopt;
    const std::string_view key = folded ? std::string_view(*folded) : alias;
    const auto matches = [key](std::string_view name) {
        return EqualsIgnoringAsciiCase(key, name);
    };
    return std::any_of(kKeptBack.begin(), kKeptBack.end(), matches) ||
           std::any_of(kFixedPaths.begin(), kFixedPaths.end(), [&](const FixedPath& fixed) {
               return !fixed.path.empty() && matches(fixed.path);
           });
}

const char* CheckAlias(std::string_view alias, AliasOrigin origin) {
    using namespace reply_messages;
    if (alias.empty()) return nullptr;
    if (IsReservedAlias(alias)) return kAliasReserved;
    std::size_t characters = 0;
    std::size_t pos = 0;
    bool allAllowed = true;
    while (pos < alias.size()) {
        const auto codePoint = NextCodePoint(alias, pos);
        if (!codePoint) return kAliasBadCharacters;
        ++characters;
        if (*codePoint != '-' && *codePoint != '_' && !IsLetterOrDigit(*codePoint)) {
            allAllowed = false;
        }
    }
    if (characters > kMaxAliasCharacters) return kAliasTooLong;
    if (!allAllowed) return kAliasBadCharacters;
    // One alias, one spelling: a decomposed form would look the same as the composed
    // one, and letters from look-alike scripts would pass for others.
    if (!IsNfc(alias)) return kAliasNotNormalized;
    if (origin == AliasOrigin::New && !IsNfkc(alias)) return kAliasCompatibilityForm;
    if (MixesLookAlikeScripts(alias)) return kAliasMixedScripts;
    return nullptr;
}

}  // namespace brenvik
