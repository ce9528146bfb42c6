#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenvik {

// A-Z a-z 0-9 - . _ ~: the bytes a URL or a form body carries as they are.
bool IsUnreservedByte(unsigned char c);

// Every byte for which `keep` is false becomes %XX (upper-case hex digits).
std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char) = IsUnreservedByte);

enum class PlusSign { Literal, Space };

// Decodes %XX escapes (either case of hex digit). Empty when a "%" is not followed by
// two hex digits: malformed input is refused, never passed through.
std::optional<std::string> PercentDecode(std::string_view encoded, PlusSign plus);

}  // namespace brenvik
