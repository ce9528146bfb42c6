#pragma once

// service/url: reading web addresses and host names as the service accepts them,
// over libcurl's URL parser, libidn2 and libunistring, which no other folder sees.

#include <string>
#include <string_view>

namespace brenvik {

enum class AddressProblem { None, NoHost, BadPort, BadHost };

struct AddressParts {
    std::string host;  // as written, percent-escapes and all; IPv6 in brackets
    int port = 0;      // the scheme's default when the address names none
};

// Splits an absolute http or https address the way a browser reads it: "\" counts
// as "/" before the query, so "https://evil.example\@sho.rt/" is on evil.example.
AddressProblem SplitWebAddress(std::string_view url, AddressParts& parts);

}  // namespace brenvik
