/*
 * Formats, tests and locates numeric addresses as the socket API holds them; each function takes 4
 * bytes as IPv4, 16 as IPv6 and any other length as no address.
 */
#include "service/url/address_bytes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>

namespace brenvik {

std::string AddressText(AddressBytes address) {
    // Starts empty, so a length other than 4 or 16 returns "" without calling inet_ntop.
    char text[INET6_ADDRSTRLEN] = "";
    if (address.size() == 4) {
        inet_ntop(AF_INET, address.data(), text, sizeof text);
    } else if (address.size() == 16) {
        inet_ntop(AF_INET6, address.data(), text, sizeof text);
    }
    return text;
}

bool IsLoopbackAddress(AddressBytes address) {
    if (address.size() == 4) return address[0] == 127;
    if (address.size() != 16) return false;
    const auto zero = [](std::uint8_t byte) { return byte == 0; };
    const bool firstTenZero = std::all_of(address.begin(), address.begin() + 10, zero);
    // An IPv4-mapped address (ten zero bytes, then 0xFF 0xFF) is loopback when its embedded IPv4
    // starts with 127; any other 16-byte address is loopback only as ::1.
    if (firstTenZero && address[10] == 0xFF && address[11] == 0xFF) return address[12] == 127;
    return std::all_of(address.begin(), address.begin() + 15, zero) && address[15] == 1;
}

AddressBytes SocketAddressBytes(const sockaddr* address) {
    if (address == nullptr) return {};
    // The bytes are read where they lie: a byte pointer may look into any structure.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
    if (address->sa_family == AF_INET) return {bytes + offsetof(sockaddr_in, sin_addr), 4};
    if (address->sa_family == AF_INET6) return {bytes + offsetof(sockaddr_in6, sin6_addr), 16};
    return {};
}

}  // namespace brenvik
