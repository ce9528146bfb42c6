#include "service/cli/listening_origins.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <string>

#include "service/url/address_bytes.h"

namespace brenvik {

namespace {

// "http://1.2.3.4:PORT" or "http://[fe80::1]:PORT" for one interface address.
std::string InterfaceUrl(const sockaddr* address, int port) {
    const AddressBytes bytes = SocketAddressBytes(address);
    const std::string text = AddressText(bytes);
    const std::string host = bytes.size() == 4 ? text : "[" + text + "]";
    return "http://" + host + ":" + std::to_string(port);
}

}  // namespace

std::vector<WebOrigin> ListeningOrigins(const ListenAddress& listening) {
    std::vector<WebOrigin> origins;
    const auto origin = ParseWebOrigin("http://" + listening.HostAndPort());
    if (!origin) return origins;
    origins.push_back(*origin);
    if (origin->host != "0.0.0.0" && origin->host != "[::]") return origins;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return origins;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        const sockaddr* address = entry->ifa_addr;
        if (address == nullptr ||
            (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
            continue;
        }
        if (const auto local = ParseWebOrigin(InterfaceUrl(address, listening.port))) {
            origins.push_back(*local);
        }
    }
    freeifaddrs(interfaces);
    return origins;
}

}  // namespace brenvik
