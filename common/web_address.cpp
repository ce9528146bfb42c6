#include "common/web_address.h"

#include <algorithm>

#include "common/ascii_case.h"

namespace brenvik {
namespace {

bool IsRefused(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
    return std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
}

}  // namespace

bool IsWebAddress(std::string_view text) {
    if (std::any_of(text.begin(), text.end(), IsRefused)) return false;
    std::string_view rest;
    if (StartsWithIgnoringAsciiCase(text, "http://"))
        rest = text.substr(7);
    else if (StartsWithIgnoringAsciiCase(text, "https://"))
        rest = text.substr(8);
    else
        return false;
    return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

}  // namespace brenvik
