#include "app/web_address.h"

#include <string_view>

namespace brenvik {
namespace {

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[i]) != prefix[i]) return false;
    }
    return true;
}

// Bytes that end an address's argument on a browser's command line, or that
// no address holds unencoded. Bytes above 0x7F (GBK characters) are allowed.
bool IsRefused(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
    return std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<Text> WebAddressToOpen(const Text& text) {
    std::string_view address = text.view();
    while (!address.empty() && IsAsciiSpace(address.front())) address.remove_prefix(1);
    while (!address.empty() && IsAsciiSpace(address.back())) address.remove_suffix(1);

    std::size_t schemeLength = 0;
    if (StartsWithNoCase(address, "http://")) {
        schemeLength = 7;
    } else if (StartsWithNoCase(address, "https://")) {
        schemeLength = 8;
    } else {
        return std::nullopt;
    }
    const std::string_view rest = address.substr(schemeLength);
    if (rest.empty() || rest.find_first_of("/?#") == 0) return std::nullopt;  // no host
    for (char c : rest) {
        if (IsRefused(c)) return std::nullopt;
    }
    return Text(address);
}

}  // namespace brenvik
