/*
 * Parses numeric IPv4 and IPv6 addresses into one 16-byte form and tests them against address
 * prefixes. IpAddress::Parse tries IPv4 first, then IPv6, and folds IPv4-mapped IPv6 addresses
 * into IPv4, so both spellings of a peer match the same IPv4 prefix. AddressPrefix::Parse reuses
 * it for the text before the slash, and Contains compares whole bytes first, then masks the
 * leftover bits.
 */
#include "service/http/address_prefix.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

#include "service/url/address_bytes.h"

namespace brenvik {

std::optional<IpAddress> IpAddress::Parse(std::string_view text) {
    // INET6_ADDRSTRLEN counts the terminator, so longer text can be no numeric address. The copy
    // exists because inet_pton needs a NUL-terminated string.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string terminated(text);
    IpAddress address;
    if (inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) {
        address.isV4 = true;
        return address;
    }
    if (inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) != 1) return std::nullopt;
    static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(address.bytes.data(), kMapped, sizeof kMapped) == 0) {
        // Moving the last four bytes to the front and zeroing the rest gives exactly the bytes an
        // IPv4 parse would, so equality and Contains see no difference.
        std::memmove(address.bytes.data(), address.bytes.data() + 12, 4);
        std::memset(address.bytes.data() + 4, 0, 12);
        address.isV4 = true;
    }
    return address;
}

std::string IpAddress::ToString() const {
    return AddressText(AddressBytes(bytes.data(), isV4 ? 4 : 16));
}

bool IpAddress::IsLoopback() const {
    return IsLoopbackAddress(AddressBytes(bytes.data(), isV4 ? 4 : 16));
}

std::optional<AddressPrefix> AddressPrefix::Parse(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto address = IpAddress::Parse(text.substr(0, slash));
    if (!address) return std::nullopt;
    const int width = address->isV4 ? 32 : 128;
    int bits = width;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        const auto [end, problem] =
            std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        // A slash with no digits, a sign, trailing text or a length beyond the family's width
        // refuses the prefix. Without a slash the prefix is the single address.
        if (digits.empty() || problem != std::errc{} || end != digits.data() + digits.size() ||
            bits < 0 || bits > width) {
            return std::nullopt;
        }
    }
    AddressPrefix prefix;
    prefix.network_ = *address;
    prefix.bits_ = bits;
    return prefix;
}

bool AddressPrefix::Contains(const IpAddress& address) const {
    if (address.isV4 != network_.isV4) return false;
    // Example: for /20 the first 2 bytes are compared whole, then rest is 4 and the mask is 0xf0
    // on byte 2. For /32 or /128 rest is 0, so no byte past the end is read.
    const int whole = bits_ / 8;
    if (std::memcmp(address.bytes.data(), network_.bytes.data(), static_cast<std::size_t>(whole)) !=
        0) {
        return false;
    }
    const int rest = bits_ % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (address.bytes[whole] & mask) == (network_.bytes[whole] & mask);
}

bool AddressPrefix::Contains(std::string_view address) const {
    const auto parsed = IpAddress::Parse(address);
    return parsed && Contains(*parsed);
}

}  // namespace brenvik
