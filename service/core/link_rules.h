#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brenvik {

inline constexpr std::size_t kMaxLongUrlBytes = 8192;
inline constexpr std::size_t kMaxAliasCharacters = 64;

// Scheme, host and port of an http or https address, the host in its one canonical
// spelling (see WebHost), the port filled in from the scheme when the address names
// none.
struct WebOrigin {
    std::string scheme;
    std::string host;
    int port = 0;
};

// The origin of an absolute http/https address, or empty when it is not one.
std::optional<WebOrigin> ParseWebOrigin(std::string_view url);

// The rule a long address breaks, as the Chinese message the reply carries, or
// nullptr when the address is acceptable. Addresses on this machine (loopback,
// unspecified) and on the service's own hosts, on any port, are refused, so that a
// short address never leads back to the service.
const char* CheckLongUrl(std::string_view url, std::span<const WebOrigin> serviceOrigins);

// Where an alias comes from: a create, or a link stored earlier (an import).
enum class AliasOrigin { New, Stored };

// The same for a custom alias (already decoded, strict UTF-8). An empty alias is
// acceptable: it asks for a generated one. Compatibility characters (fullwidth,
// mathematical, circled letters, ligatures) are refused in new aliases only, so that
// links stored before that rule still move with an export.
const char* CheckAlias(std::string_view alias, AliasOrigin origin = AliasOrigin::New);

// Names the service answers itself, never handed out as aliases.
bool IsReservedAlias(std::string_view alias);

}  // namespace brenvik
