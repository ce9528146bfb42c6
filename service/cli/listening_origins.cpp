#include "service/cli/listening_origins.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace brenvik {

namespace {

// "http://1.2.3.4:PORT" or "http://[fe80::1]:PORT" for one interface address.
std::string InterfaceUrl(const sockaddr* address, int port) {
    char text[INET6_ADDRSTRLEN] = "";
    std::string host;
    if (address->sa_family == AF_INET) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        host = text;
    } else {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        host = std::string("[") + text + "]";
    }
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
