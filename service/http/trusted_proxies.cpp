/*
 * Works out which address a request comes from and which key rate limits it. ResolveClient reads
 * X-Forwarded-For only when the direct peer is a listed proxy. It then walks the header from the
 * right, using EntryAddress to strip ports and IsTrusted to decide whether to keep going.
 * RateLimitKey groups IPv6 clients by their first 64 bits.
 */
#include "service/http/trusted_proxies.h"

#include <optional>

#include "common/trimmed.h"

namespace brenvik {

namespace {

// An X-Forwarded-For entry: an address, "[IPv6]:port" or "IPv4:port".
std::optional<IpAddress> EntryAddress(std::string_view entry) {
    if (entry.starts_with('[')) {
        const std::size_t close = entry.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        return IpAddress::Parse(entry.substr(1, close - 1));
    }
    const std::size_t colon = entry.find(':');
    if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        entry = entry.substr(0, colon);  // IPv4 with a port
    }
    return IpAddress::Parse(entry);
}

bool IsTrusted(const IpAddress& address, std::span<const AddressPrefix> trustedProxies) {
    for (const AddressPrefix& prefix : trustedProxies) {
        if (prefix.Contains(address)) return true;
    }
    return false;
}

}  // namespace

ClientIdentity ResolveClient(std::string_view peer, bool peerIsLoopback,
                             std::string_view forwardedFor,
                             std::span<const AddressPrefix> trustedProxies) {
    ClientIdentity client{std::string(peer), peerIsLoopback};
    const auto peerAddress = IpAddress::Parse(peer);
    if (forwardedFor.empty() || !peerAddress || !IsTrusted(*peerAddress, trustedProxies)) {
        return client;
    }
    // Right to left; every hop passed so far was a trusted proxy.
    while (!forwardedFor.empty()) {
        const std::size_t comma = forwardedFor.rfind(',');
        const std::string_view entry = Trimmed(
            comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1), " \t");
        forwardedFor =
            comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
        const auto address = EntryAddress(entry);
        // An entry that is no address makes the client unknown rather than any address seen so
        // far.
        if (!address) return {std::string(kUnknownClient), false};
        client = {address->ToString(), address->IsLoopback()};
        if (!IsTrusted(*address, trustedProxies)) break;
    }
    return client;
}

std::string RateLimitKey(std::string_view clientAddress) {
    auto address = IpAddress::Parse(clientAddress);
    if (!address || address->isV4) return std::string(clientAddress);
    // Bytes 8 to 15 are zeroed, so every address sharing the first 64 bits yields the same key; an
    // address that does not parse is returned unchanged.
    for (std::size_t i = 8; i < address->bytes.size(); ++i) address->bytes[i] = 0;
    return address->ToString() + "/64";
}

}  // namespace brenvik
