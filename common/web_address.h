#pragma once

#include <string_view>

namespace brenvik {

// True for an "http://" or "https://" address (the scheme in any case) with a
// host, holding no white space, control character, quote, angle bracket,
// backslash, ^, `, {, | or }: bytes that end an address's argument on a
// browser's command line, or that no address holds unencoded. The text is code
// page 936 or UTF-8: bytes of 0x80 and above are taken as they are.
bool IsWebAddress(std::string_view text);

}  // namespace brenvik
