/*
 * Turns an "ADDR:PORT" or "[ADDR]:PORT" text into a numeric host and port, and turns the result
 * back into the text form and the socket address used to bind. ParseListenAddress accepts a host
 * only if inet_pton does, and SocketAddress converts the host with the same call.
 */
#include "service/http/listen_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace brenvik {

std::string ListenAddress::HostAndPort() const {
    // Brackets come back only for IPv6, so that its colons do not run into the port's: host "::1"
    // and port 8731 give "[::1]:8731".
    return (isIpv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

sockaddr_in6 ListenAddress::SocketAddress() const {
    sockaddr_in6 storage{};
    if (isIpv6) {
        storage.sin6_family = AF_INET6;
        storage.sin6_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET6, host.c_str(), &storage.sin6_addr);
    } else {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &v4.sin_addr);
        // The IPv4 form is copied into the front of the zeroed sockaddr_in6, and the rest stays
        // zero.
        std::memcpy(&storage, &v4, sizeof v4);
    }
    return storage;
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    // rfind takes the last colon, so the colons inside "[::1]:80" stay with the host.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    // Five digits at most keeps stoi from overflowing; "99999" passes here and is caught by the
    // range check.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    ListenAddress address;
    address.port = std::stoi(std::string(port));
    if (address.port > 65535) return std::nullopt;
    // Only a bracketed host counts as IPv6: "::1:80" splits into "::1" and "80" and then fails the
    // IPv4 parse.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        address.isIpv6 = true;
    }
    address.host.assign(host);
    unsigned char scratch[sizeof(in6_addr)];
    if (inet_pton(address.isIpv6 ? AF_INET6 : AF_INET, address.host.c_str(), scratch) != 1) {
        return std::nullopt;
    }
    return address;
}

}  // namespace brenvik
