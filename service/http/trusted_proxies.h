#pragma once

#include <span>
#include <string>
#include <string_view>

#include "service/http/address_prefix.h"

namespace brenvik {

inline constexpr std::string_view kUnknownClient = "unknown";

struct ClientIdentity {
    std::string address;
    bool isLoopback = false;
};

// Who the client is. A request from a trusted proxy names its client in
// X-Forwarded-For, each proxy appending the peer it saw: the right-most entry that
// is not itself a trusted proxy is the client (entries further left were written
// by the client and prove nothing). Anyone else's X-Forwarded-For is ignored.
// An entry that is not an address ("unknown", "unix:", empty) names a client that
// cannot be told apart from others of its kind: kUnknownClient, which matches no
// address prefix and is never loopback.
ClientIdentity ResolveClient(std::string_view peer, bool peerIsLoopback,
                             std::string_view forwardedFor,
                             std::span<const AddressPrefix> trustedProxies);

// The rate limiter's key for a client address: IPv6 clients share one per /64, the
// block a single subscriber is usually given; IPv4 addresses stand alone.
std::string RateLimitKey(std::string_view clientAddress);

}  // namespace brenvik
