#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brenvik {

// A numeric IPv4 or IPv6 address; an IPv4-mapped IPv6 address ("::ffff:192.0.2.1")
// counts as the IPv4 address it carries, since a dual-stack socket reports IPv4
// peers that way.
struct IpAddress {
    bool isV4 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

    static std::optional<IpAddress> Parse(std::string_view text);
    std::string ToString() const;
    bool IsLoopback() const;
};

// ADDR or ADDR/PREFIX, e.g. "10.0.0.0/8", "2001:db8::/32", "192.0.2.1".
class AddressPrefix {
public:
    static std::optional<AddressPrefix> Parse(std::string_view text);
    bool Contains(const IpAddress& address) const;
    bool Contains(std::string_view address) const;

private:
    IpAddress network_;
    int bits_ = 0;
};

}  // namespace brenvik
