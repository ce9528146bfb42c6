#include "common/web_address.h"

#include <algorithm>

namespace brenvik {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
        return p == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    });
}

bool IsRefused(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
    return std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos;
}

}  // namespace

bool IsWebAddress(std::string_view text) {
    if (std::any_of(text.begin(), text.end(), IsRefused)) return false;
    std::string_view rest;
    if (StartsWithIgnoringCase(text, "http://"))
        rest = text.substr(7);
    else if (StartsWithIgnoringCase(text, "https://"))
        rest = text.substr(8);
    else
        return false;
    return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

}  // namespace brenvik
