#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenvik {

// A host as a browser resolves it (WHATWG URL host parsing): percent-decoded, mapped
// by IDNA (UTS 46, non-transitional), in lower case, every numeric IPv4 form
// ("127.1", "0x7f000001", "2130706433", "0177.0.0.1") read as the address it is.
struct WebHost {
    // One spelling per host: "127.0.0.1", "[2001:db8::1]" (an IPv4-mapped IPv6
    // address as its IPv4 form), or an ASCII domain without a trailing dot.
    std::string canonical;
    // Loopback or unspecified: this very machine, whoever asks.
    bool isLocalMachine = false;
};

// Empty when no browser would accept the host.
std::optional<WebHost> NormalizeWebHost(std::string_view host);

}  // namespace brenvik
