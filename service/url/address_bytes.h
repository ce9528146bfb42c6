#pragma once

#include <cstdint>
#include <span>
#include <string>

struct sockaddr;

namespace brenvik {

// A numeric address as the socket API holds it: 4 bytes of IPv4 or 16 of IPv6, in
// network order. Any other length is no address.
using AddressBytes = std::span<const std::uint8_t>;

// inet_ntop's text, without brackets: "192.0.2.1", "2001:db8::1", "::ffff:192.0.2.1".
// Empty for no address.
std::string AddressText(AddressBytes address);

// 127.0.0.0/8, ::1, and ::ffff:127.x.y.z: the form a dual-stack socket gives a peer
// on IPv4 loopback.
bool IsLoopbackAddress(AddressBytes address);

// The address of an AF_INET or AF_INET6 socket address, pointing into it; no address
// for any other family.
AddressBytes SocketAddressBytes(const sockaddr* address);

}  // namespace brenvik
