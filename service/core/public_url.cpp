/*
 * Validates a public URL setting as a series of checks, each returning its own message at the
 * first failure, with an empty string meaning acceptable. Host and port are left to
 * ParseWebOrigin, which runs last.
 */
#include "service/core/public_url.h"

#include <algorithm>

#include "common/hex_digits.h"
#include "service/core/link_rules.h"

namespace brenvik {

namespace {

// Unreserved characters, sub-delimiters, ":", "/", "@", "%" and the brackets of an
// IPv6 host: what an address holds without escaping.
bool IsAddressCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:/@%[]").find(c) != std::string_view::npos;
}

}  // namespace

std::string PublicUrlProblem(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    const std::string_view scheme = url.substr(0, schemeEnd);
    // With no "://" the substring is the whole input, but the npos test refuses it first.
    if (schemeEnd == std::string_view::npos || (scheme != "http" && scheme != "https")) {
        return "must begin with http:// or https://";
    }
    if (url.find_first_of("?#") != std::string_view::npos) {
        return "must have no query or fragment";
    }
    const std::string_view rest = url.substr(schemeEnd + 3);
    // The authority ends at the first "/" after the scheme, or at the end of the input, so an "@"
    // in the path is allowed.
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.find('@') != std::string_view::npos) {
        return "must have no user name or password";
    }
    if (!std::all_of(url.begin(), url.end(), IsAddressCharacter)) {
        return "may hold only letters, digits and -._~!$&'()*+,;=:/@ (others percent-encoded)";
    }
    for (std::size_t percent = url.find('%'); percent != std::string_view::npos;
         percent = url.find('%', percent + 1)) {
        // An escape needs two hex digits after "%": in "a%4" the percent sits at 1, 1 + 2 equals
        // the size 3, and it is refused.
        if (percent + 2 >= url.size() || HexDigitValue(url[percent + 1]) < 0 ||
            HexDigitValue(url[percent + 2]) < 0) {
            return "has a malformed percent escape";
        }
    }
    if (!ParseWebOrigin(url)) return "has no valid host or port";
    return {};
}

}  // namespace brenvik
