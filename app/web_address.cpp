#include "app/web_address.h"

#include <string_view>

#include "common/web_address.h"

namespace brenvik {
namespace {

// '\t' through '\r' covers tab, line feed, vertical tab, form feed and carriage return.
bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::optional<Text> WebAddressToOpen(const Text& text) {
    std::string_view address = text.view();
    while (!address.empty() && IsAsciiSpace(address.front())) address.remove_prefix(1);
    while (!address.empty() && IsAsciiSpace(address.back())) address.remove_suffix(1);
    if (!IsWebAddress(address)) return std::nullopt;
    return Text(address);
}

}  // namespace brenvik
