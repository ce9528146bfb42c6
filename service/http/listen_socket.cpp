/*
 * Opens a non-blocking TCP listening socket for a ListenAddress and reports the port that was
 * actually bound; on failure it returns -1 and fills in the error text.
 */
#include "service/http/listen_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brenvik {

int OpenListeningSocket(const ListenAddress& address, int& port, std::string& error) {
    const int family = address.isIpv6 ? AF_INET6 : AF_INET;
    const int listening = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening < 0) {
        error = std::string("cannot open a socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // SO_REUSEADDR lets a restart bind the same address while old connections still linger in
    // TIME_WAIT.
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // IPV6_V6ONLY keeps an IPv6 socket from also taking IPv4 connections.
    if (family == AF_INET6) setsockopt(listening, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    const sockaddr_in6 bindAddress = address.SocketAddress();
    // The length given to bind decides how much of the sockaddr_in6 storage counts, so an IPv4
    // address binds with the sockaddr_in size.
    const socklen_t addressSize = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (bind(listening, reinterpret_cast<const sockaddr*>(&bindAddress), addressSize) != 0 ||
        listen(listening, SOMAXCONN) != 0) {
        error = "cannot listen on " + address.HostAndPort() + ": " + std::strerror(errno);
        // Closed here so that only a successful return hands a descriptor to the caller.
        close(listening);
        return -1;
    }
    sockaddr_in6 boundAddress{};
    socklen_t boundSize = sizeof boundAddress;
    // Asked after bind so that a requested port 0 reports the one the system chose.
    getsockname(listening, reinterpret_cast<sockaddr*>(&boundAddress), &boundSize);
    // The port field sits at the same place in both families.
    port = ntohs(boundAddress.sin6_port);
    return listening;
}

}  // namespace brenvik
