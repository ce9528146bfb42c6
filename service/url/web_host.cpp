// The IDNA mapping is libidn2's; the rest follows the WHATWG URL host parser.

#include "service/url/web_host.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/ascii_case.h"
#include "common/free_deleter.h"
#include "common/hex_digits.h"
#include "common/percent_encoding.h"
#include "common/utf8.h"
#include "service/url/address_bytes.h"

namespace brenvik {

namespace {

// Code points a browser refuses in a domain, after mapping.
bool IsForbiddenInDomain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F ||
           std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

enum class Ipv4Parse { NotANumber, Invalid, Parsed };

// One dot-separated part: "0x" hexadecimal, a leading "0" octal, else decimal.
std::optional<std::uint64_t> ReadIpv4Part(std::string_view part) {
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    if (part.empty()) return base == 16 ? std::optional<std::uint64_t>(0) : std::nullopt;
    std::uint64_t value = 0;
    for (const char c : part) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // too large either way
    }
    return value;
}

// The "ends in a number" rule: a domain whose last label is a number is an IPv4
// address in one of its forms, or invalid.
Ipv4Parse ParseIpv4(std::string_view domain, std::uint32_t& address) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = domain.find('.', start);
        parts.push_back(domain.substr(start, dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    const std::string_view last = parts.back();
    const bool lastIsNumber =
        !last.empty() &&
        (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
         ReadIpv4Part(last).has_value());
    if (!lastIsNumber) return Ipv4Parse::NotANumber;
    if (parts.size() > 4) return Ipv4Parse::Invalid;
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const auto number = ReadIpv4Part(part);
        if (!number) return Ipv4Parse::Invalid;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return Ipv4Parse::Invalid;
    }
    const unsigned lastBits = 8 * static_cast<unsigned>(5 - numbers.size());
    if (numbers.back() >= (std::uint64_t{1} << lastBits)) return Ipv4Parse::Invalid;
    std::uint64_t value = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) value += numbers[i] << (8 * (3 - i));
    address = static_cast<std::uint32_t>(value);
    return Ipv4Parse::Parsed;
}

WebHost Ipv4Host(std::uint32_t address) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
    // 0.0.0.0/8 names this machine as well.
    return {AddressText(bytes), IsLoopbackAddress(bytes) || bytes[0] == 0};
}

std::optional<WebHost> Ipv6Host(std::string_view inner) {
    // A zone ("%25eth0") names a local interface: the address stays what it is.
    inner = inner.substr(0, inner.find('%'));
    in6_addr address{};
    if (inet_pton(AF_INET6, std::string(inner).c_str(), &address) != 1) return std::nullopt;
    const std::uint8_t* bytes = address.s6_addr;
    const bool firstTenZero = std::all_of(bytes, bytes + 10, [](std::uint8_t b) { return b == 0; });
    const bool mapped = firstTenZero && bytes[10] == 0xFF && bytes[11] == 0xFF;
    // IPv4-compatible (::a.b.c.d, a.b.c.d not 0.0.0.x) is deprecated, but read alike.
    const bool compatible =
        firstTenZero && bytes[10] == 0 && bytes[11] == 0 && (bytes[12] | bytes[13]) != 0;
    if (mapped || compatible) {
        return Ipv4Host((std::uint32_t{bytes[12]} << 24) | (std::uint32_t{bytes[13]} << 16) |
                        (std::uint32_t{bytes[14]} << 8) | bytes[15]);
    }
    const AddressBytes raw(address.s6_addr, 16);
    return WebHost{"[" + AddressText(raw) + "]",
                   IsLoopbackAddress(raw) || IN6_IS_ADDR_UNSPECIFIED(&address)};
}

}  // namespace

std::optional<WebHost> NormalizeWebHost(std::string_view host) {
    if (host.empty()) return std::nullopt;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        return Ipv6Host(host.substr(1, host.size() - 2));
    }
    const auto decoded = PercentDecode(host, PlusSign::Literal);
    if (!decoded || decoded->empty() || !IsValidUtf8(*decoded)) return std::nullopt;
    std::string domain;
    if (IsAscii(*decoded)) {
        domain = *decoded;
    } else {
        // UTS 46 maps fullwidth forms, the ideographic full stop, case and the like.
        char* mapped = nullptr;
        if (idn2_to_ascii_8z(decoded->c_str(), &mapped, IDN2_NONTRANSITIONAL) != IDN2_OK) {
            return std::nullopt;
        }
        domain.assign(FreedPointer<char>(mapped).get());
    }
    domain = AsciiLowered(domain);
    // Empty labels, except one trailing dot, are refused: "127.0.0.1.." would
    // otherwise pass for a name while a resolver may take it for the address.
    if (domain.empty() || domain.front() == '.' || domain.find("..") != std::string::npos ||
        std::any_of(domain.begin(), domain.end(), IsForbiddenInDomain)) {
        return std::nullopt;
    }
    std::uint32_t address = 0;
    switch (ParseIpv4(domain, address)) {
        case Ipv4Parse::Parsed: return Ipv4Host(address);
        case Ipv4Parse::Invalid: return std::nullopt;
        case Ipv4Parse::NotANumber: break;
    }
    // "sho.rt." and "sho.rt" are one name to the resolver.
    if (domain.back() == '.') domain.pop_back();
    const bool isLocalhost = domain == "localhost" || domain.ends_with(".localhost");
    return WebHost{std::move(domain), isLocalhost};
}

}  // namespace brenvik
